#pragma once
// Texts and figures of the main window, computed without any widget.
// Counts are grouped in threes with commas whatever the system locale.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

// 1234567 -> "1,234,567"; negative numbers keep their sign.
QString group_thousands(long long value);

// Volume as printf's %.3g (523.6 -> "524", 12345.678 -> "1.23e+04").
QString format_volume(double volume);
// One extent as printf's %g (100.0 -> "100", 1234567.0 -> "1.23457e+06").
QString format_extent(double extent);

// max(4, whole part of face_count * (100 - ratio) / 100).
long long simplify_target(long long face_count, int ratio);

// Slider preset for a model of face_count triangles: nothing at or below
// limit, otherwise (1 - limit / face_count) * 100 rounded half to even and
// kept within [1, 95].
std::optional<int> preset_ratio(long long face_count, long long limit);

// "不减面" for ratio 0, else "减面 {ratio}% → 约 {target} 面".
QString simplify_label(int ratio, long long target);

// The last path component with its last suffix replaced by ".step" or
// ".iges" (fmt "step" or anything else); appended when there is no suffix.
QString suggested_output_name(const QString& model_path, const QString& fmt);

// The reconstruction modes of the core (reconstruction_modes) for the mode
// box, "standard" (the recommended one) first and the others in the core's
// order, each with its label: "标准（推荐）", "精细（高精度网格）",
// "粗糙（破面较多时）"; a mode without a label shows its key.
struct ModeChoice {
    QString key;
    QString label;
};
const std::vector<ModeChoice>& mode_choices();

// The label of a mode key (mode_choices), or the key itself.
QString mode_label(const QString& key);

// The open dialog's filter from the core's mesh extensions:
// "3D 模型 (*.stl *.obj);;STL (*.stl);;OBJ (*.obj);;所有文件 (*)".
QString model_filter();

// The output formats of the core, "step" then "iges", with the format box's
// text ("STEP (.step/.stp)"), the save dialog's filter
// ("STEP 实体 (*.step *.stp)") and the suffix a bare name gets ("step"),
// from the core's output extensions.
struct FormatChoice {
    QString format;
    QString label;
    QString filter;
    QString suffix;
};
const std::vector<FormatChoice>& format_choices();

// The choice of "step" for fmt "step", of "iges" for anything else.
const FormatChoice& format_choice(const QString& fmt);

// "— 开始转换 → {file}（模式: {mode}{simplify}）" with the mode label cut
// before its first "（".
QString start_log_line(const QString& file_name, const QString& mode_label, std::optional<long long> face_target);

// "{app} — 转换中 {value}%（已用 {m}分{ss}秒）".
QString converting_title(const QString& app_name, int value, long long elapsed_seconds);

}  // namespace corvane

namespace corvane {

// The length units of the unit box, in its order: (option, label) with the
// command-line spelling as option ("mm", "cm", "m", "in", "ft").
struct UnitChoice {
    QString option;
    QString label;
};
const std::vector<UnitChoice>& unit_choices();

// "{value} {unit}³" for the volume label; the empty-value texts unchanged.
QString volume_with_unit(const QString& volume_text, const QString& unit);

// The message of a failed conversion as a user reads it: a leading
// "转换失败: " and the failure's kind name ("InputError: ",
// "Standard_ConstructionError: ", ...) are taken off; any other text is
// returned as it is.
QString failure_text(const QString& message);

// `path` with ".step" or ".iges" (fmt "step" or anything else) appended when
// its file name has no suffix, as a save dialog's default suffix would; a
// name with another suffix is left for output_refusal to judge.
QString with_export_suffix(const QString& path, const QString& fmt);

// Why the child would refuse to write `output_path` for `input_path`, as
// the user-facing text (unsupported extension, a directory, a folder without
// write permission, the input itself); empty when nothing stands in the way.
// Creates nothing.
QString output_refusal(const QString& output_path, const QString& input_path);

// Identical lines gathered at the place of their first occurrence, a line
// met n > 1 times followed by " ×n"; order of first occurrences kept.
QStringList group_repeated_lines(const QStringList& lines);

// Radii of the cylindrical surfaces of a STEP file's text
// ("CYLINDRICAL_SURFACE('name',#n,radius)"), in file order.
std::vector<double> step_cylinder_radii(const QByteArray& step_text);

// Radii of the right circular cylindrical surfaces (entity 192) of an IGES
// file's text, in the order of their parameter data; an entity whose
// parameters run over several lines is read whole.
std::vector<double> iges_cylinder_radii(const QByteArray& iges_text);

// "重建圆柱直径（{unit}）: Ø6.35、Ø12.00" from radii: the distinct diameters
// (two decimals), ascending; empty for no radii.
QString diameters_line(const std::vector<double>& radii, const QString& unit);

// The remark for a result that stayed mostly flat facets: a solid or shell
// of at least 100 faces whose faces other than cylinders number at least a
// quarter of the mesh's triangles (curved parts kept as facets). Empty
// otherwise.
QString flat_facets_remark(long long faces, long long cyl_faces, long long mesh_triangles);

}  // namespace corvane
