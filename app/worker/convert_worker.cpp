#include "worker/convert_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <stdexcept>

namespace corvane {

namespace {

QString& child_program_override() {
    static QString program;
    return program;
}

// Replaces the last suffix of a file path (".txt") with `suffix`.
QString with_last_suffix(const QString& path, const QString& suffix) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) return path + suffix;
    return path.left(dot) + suffix;
}

void write_empty(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("无法创建临时文件: " + path.toStdString() + ": " + f.errorString().toStdString());
}

const QRegularExpression& line_break() {
    static const QRegularExpression re(QStringLiteral("\r\n|\n|\r"));
    return re;
}

}  // namespace

ConvertWorker::ConvertWorker(const QString& input_path, const QString& output_path, const QString& mode,
                             std::optional<int> simplify_faces, bool feature_recognition, QObject* parent,
                             const QString& unit)
    : QObject(parent) {
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    _progress_file = QDir(QDir::tempPath())
                         .filePath(QStringLiteral("corvane_progress_") + QString::number(address, 16) +
                                   QStringLiteral(".txt"));
    _report_file = with_last_suffix(_progress_file, QStringLiteral(".report.json"));
    write_empty(_progress_file);
    write_empty(_report_file);
    _seen_lines = 0;

    _proc = new QProcess(this);
    _proc->setWorkingDirectory(QCoreApplication::applicationDirPath());
    // The child prints every progress line to its standard output as well;
    // the progress file alone is read, so that each line arrives once. Its
    // failure message also comes through the file: nothing is kept of either
    // stream, so no buffer grows during a long conversion.
    _proc->setStandardOutputFile(QProcess::nullDevice());
    _proc->setStandardErrorFile(QProcess::nullDevice());
    connect(_proc, &QProcess::finished, this, &ConvertWorker::_on_finished);
    connect(_proc, &QProcess::errorOccurred, this, &ConvertWorker::_on_error);

    _poll = new QTimer(this);
    _poll->setInterval(200);
    connect(_poll, &QTimer::timeout, this, [this] { _poll_progress_file(); });

    _cmd = _child_command(input_path, output_path, mode, simplify_faces, feature_recognition, _progress_file, unit);
}

ConvertWorker::~ConvertWorker() {
    // A worker freed with its child still running takes the child with it,
    // without reporting anything more.
    _outcome_sent = true;
    if (_proc->state() != QProcess::NotRunning) {
        _proc->kill();
        _proc->waitForFinished(2000);
    }
    _remove_files();
}

void ConvertWorker::_remove_files() {
    QFile::remove(_progress_file);
    QFile::remove(_report_file);
}

bool ConvertWorker::running() const { return _proc->state() != QProcess::NotRunning; }

void ConvertWorker::set_child_program(const QString& program) { child_program_override() = program; }

QString ConvertWorker::child_program() {
    const QString& program = child_program_override();
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

QStringList ConvertWorker::_child_command(const QString& input_path, const QString& output_path, const QString& mode,
                                          std::optional<int> simplify_faces, bool feature_recognition,
                                          const QString& progress_file, const QString& unit) {
    QStringList cmd{child_program(),
                    QStringLiteral("--convert"),
                    input_path,
                    QStringLiteral("-o"),
                    output_path,
                    QStringLiteral("--mode"),
                    mode,
                    QStringLiteral("--progress-file"),
                    progress_file,
                    QStringLiteral("--json"),
                    with_last_suffix(progress_file, QStringLiteral(".report.json")),
                    QStringLiteral("--unit"),
                    unit};
    if (simplify_faces && *simplify_faces != 0) cmd << QStringLiteral("--simplify-faces") << QString::number(*simplify_faces);
    if (!feature_recognition) cmd << QStringLiteral("--no-features");
    return cmd;
}

void ConvertWorker::start() {
    _poll->start();
    _proc->start(_cmd.front(), _cmd.mid(1));
}

void ConvertWorker::kill() {
    _poll->stop();
    _proc->kill();
}

std::optional<ConvertWorker::ProgressLine> ConvertWorker::parse_progress_line(const QString& line) {
    if (!line.startsWith(QLatin1Char('[')) || !line.contains(QStringLiteral("%]"))) return std::nullopt;
    const int percent = line.indexOf(QLatin1Char('%'));
    bool ok = false;
    const int pct = line.mid(1, percent - 1).trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    const int close = line.indexOf(QStringLiteral("%]"));
    return ProgressLine{pct, line.mid(close + 2).trimmed()};
}

void ConvertWorker::_handle_line(const QString& line) {
    // The child's failure line is held until the child ends, so that one
    // conversion gives one failure, carrying the child's own message.
    if (line.startsWith(QStringLiteral("ERROR ")) && !_child_failure) _child_failure = line.mid(6);
}

void ConvertWorker::_emit_line_progress(const QString& line) {
    if (_outcome_sent) return;
    if (const auto parsed = parse_progress_line(line)) emit progress(parsed->pct, parsed->msg);
}

void ConvertWorker::_poll_progress_file(bool child_ended) {
    QFile f(_progress_file);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) return;
    QStringList lines = text.split(line_break());
    // A file ending in a line break splits into a trailing empty piece that
    // is not a line; an unterminated last line is held back until it is
    // whole, or until the child has ended and nothing more can come.
    if (!child_ended || lines.back().isEmpty()) lines.removeLast();
    if (lines.size() <= _seen_lines) return;
    // Advance first: a receiver's modal box may run the last poll inside
    // this one, and no line may be handed on twice.
    const int first = _seen_lines;
    _seen_lines = lines.size();
    for (int i = first; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        _handle_line(line);
        _emit_line_progress(line);
    }
}

void ConvertWorker::_send_failed(const QString& message) {
    if (_outcome_sent) return;
    _outcome_sent = true;
    emit failed(message);
}

void ConvertWorker::_on_error(QProcess::ProcessError error) {
    if (_proc->state() != QProcess::NotRunning || _outcome_sent) return;
    // Only a child that never ran is reported here; every other end comes
    // through _on_finished.
    if (error != QProcess::FailedToStart) return;
    _poll->stop();
    _send_failed(QStringLiteral("转换进程启动失败: ") +
                 QString::fromLatin1(QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error)));
}

void ConvertWorker::_on_finished(int exit_code, QProcess::ExitStatus) {
    _poll->stop();
    _poll_progress_file(true);
    QByteArray report_bytes;
    if (QFile f(_report_file); exit_code == 0 && f.open(QIODevice::ReadOnly)) report_bytes = f.readAll();
    _remove_files();
    if (_child_failure) {
        _send_failed(*_child_failure);
        return;
    }
    if (exit_code != 0) {
        _send_failed(QStringLiteral("转换进程异常退出（代码 ") + QString::number(exit_code) + QStringLiteral("）"));
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(report_bytes, &err);
    if (doc.isNull() || !doc.isObject() || err.error != QJsonParseError::NoError) {
        _send_failed(QStringLiteral("转换完成但质量报告读取失败"));
        return;
    }
    if (_outcome_sent) return;
    _outcome_sent = true;
    emit finished_ok(doc.object().toVariantMap());
}

}  // namespace corvane
