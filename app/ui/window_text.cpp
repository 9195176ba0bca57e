#include "ui/window_text.h"

#include "core/text_format.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane {

QString group_thousands(long long value) {
    const QString digits = QString::number(std::llabs(value));
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return value < 0 ? QLatin1Char('-') + out : out;
}

QString format_volume(double volume) { return QString::fromStdString(cformat("%.3g", volume)); }

QString format_extent(double extent) { return QString::fromStdString(cformat("%g", extent)); }

long long simplify_target(long long face_count, int ratio) {
    return std::max(4LL, static_cast<long long>(static_cast<double>(face_count) * (100 - ratio) / 100.0));
}

std::optional<int> preset_ratio(long long face_count, long long limit) {
    if (face_count <= limit) return std::nullopt;
    const double ratio = std::nearbyint((1.0 - static_cast<double>(limit) / static_cast<double>(face_count)) * 100.0);
    return static_cast<int>(std::clamp(ratio, 1.0, 95.0));
}

QString simplify_label(int ratio, long long target) {
    if (ratio == 0) return QStringLiteral("不减面");
    return QStringLiteral("减面 %1% → 约 %2 面").arg(ratio).arg(group_thousands(target));
}

QString suggested_output_name(const QString& model_path, const QString& fmt) {
    const QString name = QFileInfo(model_path).fileName();
    const QString suffix = fmt == QStringLiteral("step") ? QStringLiteral(".step") : QStringLiteral(".iges");
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + suffix;
}

QString start_log_line(const QString& file_name, const QString& mode_label, std::optional<long long> face_target) {
    const int cut = mode_label.indexOf(QStringLiteral("（"));
    const QString mode = cut >= 0 ? mode_label.left(cut) : mode_label;
    const QString simplify = face_target ? QStringLiteral("，减面至 %1 面").arg(group_thousands(*face_target))
                                         : QStringLiteral("，不减面");
    return QStringLiteral("— 开始转换 → %1（模式: %2%3）").arg(file_name, mode, simplify);
}

QString converting_title(const QString& app_name, int value, long long elapsed_seconds) {
    return QStringLiteral("%1 — 转换中 %2%（已用 %3分%4秒）")
        .arg(app_name)
        .arg(value)
        .arg(elapsed_seconds / 60)
        .arg(elapsed_seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvane
