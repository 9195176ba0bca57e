#pragma once
// Texts and figures of the main window, computed without any widget.
// Counts are grouped in threes with commas whatever the system locale.

#include <QString>

#include <optional>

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

// "— 开始转换 → {file}（模式: {mode}{simplify}）" with the mode label cut
// before its first "（".
QString start_log_line(const QString& file_name, const QString& mode_label, std::optional<long long> face_target);

// "{app} — 转换中 {value}%（已用 {m}分{ss}秒）".
QString converting_title(const QString& app_name, int value, long long elapsed_seconds);

}  // namespace corvane
