/*
 * Turns counts, settings and exported file contents into the strings, presets and lists a window
 * shows, without touching a widget. The choice tables for modes, formats and units are built from
 * the core's own lists on first use and then kept, so the references handed out stay valid. The
 * format table feeds the suffix given to suggested names and to names typed without one. Before a
 * conversion, output_refusal judges the finished path; afterwards the radius readers scan STEP or
 * IGES text, and diameters_line condenses what they return.
 */
#include "ui/window_text.h"

#include "core/convert/export_settings.h"
#include "core/convert/tolerance_ladder.h"
#include "core/file_kinds.h"
#include "core/file_util.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/simplify.h"
#include "core/text_format.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <set>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane {

QString group_thousands(long long value) {
    const QString digits = QString::number(std::llabs(value));
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits still to come, this one included, are a
        // multiple of three. For 1234567 that is i = 1 (six left) and i = 4 (three left). The i >
        // 0 test keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return value < 0 ? QLatin1Char('-') + out : out;
}

QString format_volume(double volume) { return QString::fromStdString(cformat("%.3g", volume)); }

QString format_extent(double extent) { return QString::fromStdString(cformat("%g", extent)); }

long long simplify_target(long long face_count, int ratio) { return simplify_target_faces(face_count, ratio); }

std::optional<int> preset_ratio(long long face_count, long long limit) {
    if (face_count <= limit) return std::nullopt;
    // With a limit of 200000, 800000 faces give 75. Just above the limit the rounded value can be
    // 0, which simplify_label shows as no reduction, so it is raised to 1; 10000000 faces give 98,
    // which is lowered to 95.
    const double ratio = std::nearbyint((1.0 - static_cast<double>(limit) / static_cast<double>(face_count)) * 100.0);
    return static_cast<int>(std::clamp(ratio, 1.0, 95.0));
}

QString simplify_label(int ratio, long long target) {
    if (ratio == 0) return QStringLiteral("不减面");
    return QStringLiteral("减面 %1% → 约 %2 面").arg(ratio).arg(group_thousands(target));
}

namespace {

// The extensions the core writes for an output format ("step" or "iges"),
// in the core's order: the first is the one added to a bare name.
std::vector<std::string> extensions_of(const std::string& format) {
    std::vector<std::string> out;
    // output_format judges a file name, so each extension is tried on the dummy base name "x".
    for (const std::string& ext : output_extensions())
        if (output_format("x" + ext) == format) out.push_back(ext);
    return out;
}

}  // namespace

QString suggested_output_name(const QString& model_path, const QString& fmt) {
    const QString name = QFileInfo(model_path).fileName();
    // Only a dot after the first character starts a suffix: "part.v2.stl" gives "part.v2.step",
    // while ".stl" keeps its whole name and gives ".stl.step".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QLatin1Char('.') + format_choice(fmt).suffix;
}

const std::vector<ModeChoice>& mode_choices() {
    static const std::vector<ModeChoice> choices = [] {
        const std::map<std::string, QString> labels = {
            {"standard", QStringLiteral("标准（推荐）")},
            {"fine", QStringLiteral("精细（高精度网格）")},
            {"coarse", QStringLiteral("粗糙（破面较多时）")},
        };
        std::vector<std::string> keys = reconstruction_modes();
        // The stable variant matters: it brings "standard" to the front while the other modes keep
        // the core's order.
        std::stable_partition(keys.begin(), keys.end(), [](const std::string& k) { return k == "standard"; });
        std::vector<ModeChoice> out;
        for (const std::string& k : keys) {
            const auto it = labels.find(k);
            out.push_back({QString::fromStdString(k), it != labels.end() ? it->second : QString::fromStdString(k)});
        }
        return out;
    }();
    return choices;
}

QString mode_label(const QString& key) {
    for (const ModeChoice& m : mode_choices())
        if (m.key == key) return m.label;
    return key;
}

QString model_filter() {
    QStringList patterns, singles;
    for (const std::string& ext : mesh_extensions()) {
        const QString pattern = QStringLiteral("*") + QString::fromStdString(ext);
        patterns << pattern;
        singles << QString::fromStdString(ext).mid(1).toUpper() + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return QStringLiteral("3D 模型 (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(");;") +
           singles.join(QStringLiteral(";;")) + QStringLiteral(";;所有文件 (*)");
}

const std::vector<FormatChoice>& format_choices() {
    static const std::vector<FormatChoice> choices = [] {
        std::vector<FormatChoice> out;
        // format_choice picks from this table by position, so "step" must stay first and "iges"
        // second. The core must also offer at least one extension for each, because exts.front()
        // below needs a non-empty list.
        for (const char* format : {"step", "iges"}) {
            const std::vector<std::string> exts = extensions_of(format);
            QStringList patterns;
            for (const std::string& ext : exts) patterns << QStringLiteral("*") + QString::fromStdString(ext);
            const QString name = QString::fromLatin1(format).toUpper();
            out.push_back({QString::fromLatin1(format),
                           name + QStringLiteral(" (") + QString::fromStdString(joined_extensions(exts)) +
                               QLatin1Char(')'),
                           name + QStringLiteral(" 实体 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'),
                           QString::fromStdString(exts.front()).mid(1)});
        }
        return out;
    }();
    return choices;
}

const FormatChoice& format_choice(const QString& fmt) {
    return format_choices()[fmt == QStringLiteral("step") ? 0 : 1];
}

QString start_log_line(const QString& file_name, const QString& mode_label, std::optional<long long> face_target) {
    // The search is for the full-width bracket used in the mode labels, so "标准（推荐）" is cut to
    // "标准". A label without one is used whole.
    const int cut = mode_label.indexOf(QStringLiteral("（"));
    const QString mode = cut >= 0 ? mode_label.left(cut) : mode_label;
    const QString simplify = face_target ? QStringLiteral("，减面至 %1 面").arg(group_thousands(*face_target))
                                         : QStringLiteral("，不减面");
    // All three texts go into one arg call, which replaces the markers in a single pass; a "%2"
    // inside a file name is therefore left as it is.
    return QStringLiteral("— 开始转换 → %1（模式: %2%3）").arg(file_name, mode, simplify);
}

QString converting_title(const QString& app_name, int value, long long elapsed_seconds) {
    // The seconds are padded to two digits: 125 elapsed seconds read "2分05秒".
    return QStringLiteral("%1 — 转换中 %2%（已用 %3分%4秒）")
        .arg(app_name)
        .arg(value)
        .arg(elapsed_seconds / 60)
        .arg(elapsed_seconds % 60, 2, 10, QLatin1Char('0'));
}

const std::vector<UnitChoice>& unit_choices() {
    static const std::vector<UnitChoice> choices = [] {
        std::vector<UnitChoice> out;
        for (const LengthUnitInfo& u : length_units())
            out.push_back({QString::fromLatin1(u.option), QString::fromLatin1(u.option)});
        return out;
    }();
    return choices;
}

QString volume_with_unit(const QString& volume_text, const QString& unit) {
    return volume_text + QLatin1Char(' ') + unit + QStringLiteral("³");
}

QString failure_text(const QString& message) {
    // The kind name may contain colons, so "std::runtime_error: " is removed as well. It must be
    // plain ASCII and followed by a colon and a space; otherwise only the leading "转换失败: " goes.
    static const QRegularExpression prefix(QStringLiteral("^转换失败: (?:[A-Za-z_][A-Za-z0-9_:]*: )?"));
    const QRegularExpressionMatch m = prefix.match(message);
    if (!m.hasMatch()) return message;
    const QString rest = message.mid(m.capturedLength());
    // A message made of nothing but the prefix is returned whole, so that the user never gets an
    // empty text.
    return rest.isEmpty() ? message : rest;
}

QString with_export_suffix(const QString& path, const QString& fmt) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QLatin1Char('.') + format_choice(fmt).suffix;
}

QString output_refusal(const QString& output_path, const QString& input_path) {
    if (output_format(output_path.toStdString()).empty())
        return QStringLiteral("输出格式不支持: %1（支持 %2）")
            .arg(QFileInfo(output_path).suffix().toLower(),
                 QString::fromStdString(joined_extensions(output_extensions())));
    // A failure raised by the check comes back as a value, and its text becomes the refusal.
    const auto failure = guarded([&] { check_output_path(output_path.toStdString()); });
    if (failure) return QString::fromStdString(failure->text);
    if (same_file(input_path.toStdString(), output_path.toStdString()))
        return QStringLiteral("输出文件不能是输入文件本身: ") + output_path;
    return {};
}

QStringList group_repeated_lines(const QStringList& lines) {
    QStringList order;
    std::map<QString, int> counts;
    // A line seen for the first time gets a zero count, so it enters the order list once, while
    // later repeats only raise the count. The lines a, b, a come out as "a ×2", b.
    for (const QString& line : lines)
        if (counts[line]++ == 0) order << line;
    QStringList out;
    for (const QString& line : order) {
        const int n = counts[line];
        out << (n > 1 ? QStringLiteral("%1 ×%2").arg(line).arg(n) : line);
    }
    return out;
}

std::vector<double> step_cylinder_radii(const QByteArray& step_text) {
    // Each entity's own few bytes are parsed; the file itself is only searched.
    static const QRegularExpression entity(
        QStringLiteral("^CYLINDRICAL_SURFACE\\s*\\(\\s*'[^']*'\\s*,\\s*#\\d+\\s*,\\s*([-+0-9.eE]+)\\s*\\)"));
    static const QByteArray name("CYLINDRICAL_SURFACE");
    std::vector<double> radii;
    for (qsizetype at = step_text.indexOf(name); at >= 0; at = step_text.indexOf(name, at + name.size())) {
        // The pattern is anchored to the start of this 512-byte piece, so it can match only the
        // occurrence just found. One that does not fit the expected form within the piece is
        // skipped.
        const QString head = QString::fromLatin1(step_text.mid(at, 512));
        const QRegularExpressionMatch m = entity.match(head);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const double r = m.captured(1).toDouble(&ok);
        if (ok && r > 0.0) radii.push_back(r);
    }
    return radii;
}

std::vector<double> iges_cylinder_radii(const QByteArray& iges_text) {
    // Parameter data lines: columns 1-64 hold the data, 66-72 the entity's
    // directory pointer, 73 the section letter "P".
    std::vector<std::pair<QByteArray, QByteArray>> entities;  // (pointer, data)
    for (qsizetype start = 0; start < iges_text.size();) {
        qsizetype end = iges_text.indexOf('\n', start);
        if (end < 0) end = iges_text.size();
        QByteArray line = iges_text.mid(start, end - start);
        // The start moves on before any line is skipped, so each continue below still makes
        // progress.
        start = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() < 73 || line[72] != 'P') continue;
        const QByteArray pointer = line.mid(65, 7).trimmed();
        // Only neighbouring lines with the same pointer are joined, so an entity's lines must
        // follow one another.
        if (entities.empty() || entities.back().first != pointer) entities.emplace_back(pointer, QByteArray());
        entities.back().second += line.left(64);
    }
    std::vector<double> radii;
    for (const auto& [pointer, data] : entities) {
        if (!data.startsWith("192,")) continue;
        // The semicolon ends the record, and anything after it must not reach the fields.
        // "192,1,3,5.0;" splits into four fields, the last of which, 5.0, is the radius.
        const QList<QByteArray> fields = data.left(data.indexOf(';')).split(',');
        if (fields.size() < 4) continue;
        QByteArray value = fields[3].trimmed();
        value.replace('D', 'E');
        bool ok = false;
        const double r = value.toDouble(&ok);
        if (ok && r > 0.0) radii.push_back(r);
    }
    return radii;
}

QString diameters_line(const std::vector<double>& radii, const QString& unit) {
    if (radii.empty()) return {};
    // A rebuilt hole can be one cylindrical face or two halves: faces are not
    // holes, so only the distinct diameters are listed.
    std::set<long long> hundredths;
    // Whole hundredths serve as keys, so diameters equal to two decimals merge and the set sorts
    // them. Radii 3.175 and 3.1751 both give 635, listed once as Ø6.35.
    for (double r : radii) hundredths.insert(static_cast<long long>(std::nearbyint(2.0 * r * 100.0)));
    QStringList parts;
    for (long long h : hundredths) parts << QStringLiteral("Ø") + QString::number(static_cast<double>(h) / 100.0, 'f', 2);
    return QStringLiteral("重建圆柱直径（%1）: ").arg(unit) + parts.join(QStringLiteral("、"));
}

QString flat_facets_remark(long long faces, long long cyl_faces, long long mesh_triangles) {
    const long long flat = faces - cyl_faces;
    // Multiplying by four avoids the rounding of an integer division. With 980 flat faces the
    // product is 3920: a mesh of 3900 triangles gets the remark, one of 4000 does not. Without the
    // test for a positive triangle count, a missing mesh figure of 0 would pass.
    if (faces < 100 || mesh_triangles <= 0 || 4 * flat < mesh_triangles) return {};
    return QStringLiteral("ℹ️ 结果多为平面小面片（%1 个面，其中真圆柱面 %2 个；网格 %3 个三角面）：曲面部分仍是折面，在 CAD 中不是光滑曲面。")
        .arg(group_thousands(faces), group_thousands(cyl_faces), group_thousands(mesh_triangles));
}

}  // namespace corvane
