#pragma once
// One conversion run in a child process of the program's own executable.
//
// The worker starts `<exe> --convert <input> -o <output> --mode <mode>
// --progress-file <file> --json <report file> --unit <unit>
// [--simplify-faces N] [--no-features]`, reads the child's progress lines from
// the progress file (polled every 200 ms; the file is the one channel, so
// each line is handed on once; the child's standard output, which repeats
// the lines, and its standard error are discarded), and reports:
//   progress(pct, msg)   once for every "[nnn%] msg" line, in file order;
//   finished_ok(report)  once, when the child ended with code 0 and left a
//                        readable JSON report (the whole report map);
//   failed(message)      once, when the child could not start, wrote an
//                        "ERROR " line, ended with a non-zero code, or left no
//                        readable report.
// Exactly one outcome (finished_ok or failed) is sent per worker and it is the
// worker's last notification: a child that writes its failure line and then
// exits non-zero gives one `failed` carrying the child's own message. A
// receiver may therefore free the worker (deleteLater) from its outcome.
//
// The two temporary files ("corvane_progress_<address hex>.txt" and
// ".report.json") are created empty by the constructor in the system's
// temporary directory and removed as soon as the child has ended and its
// last lines and report have been read, or when the worker is freed. The constructor throws std::runtime_error when it cannot
// write them. Lives on the GUI thread; never blocks, except that freeing a
// worker whose child still runs kills the child and waits for its end (at
// most 2 s).

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

namespace corvane {

class ConvertWorker : public QObject {
    Q_OBJECT
public:
    // `unit` is the command-line spelling of the model's length unit
    // ("mm", "cm", "m", "in", "ft"), declared in the exported file.
    ConvertWorker(const QString& input_path, const QString& output_path, const QString& mode,
                  std::optional<int> simplify_faces, bool feature_recognition = true, QObject* parent = nullptr,
                  const QString& unit = QStringLiteral("mm"));
    ~ConvertWorker() override;

    // The child's command line: program first, then its arguments.
    static QStringList _child_command(const QString& input_path, const QString& output_path, const QString& mode,
                                      std::optional<int> simplify_faces, bool feature_recognition,
                                      const QString& progress_file, const QString& unit = QStringLiteral("mm"));

    // A progress line "[<int>%] <msg>" as (pct, msg): the text between "[" and
    // the first "%" parsed as a signed whole number, the message after the
    // first "%]" trimmed. Nothing for any other line.
    struct ProgressLine {
        int pct;
        QString msg;
    };
    static std::optional<ProgressLine> parse_progress_line(const QString& trimmed_line);

    // The program the child runs: the application's own executable unless
    // an embedding program (a test) names the real one here. Empty restores
    // the default.
    static void set_child_program(const QString& program);
    static QString child_program();

    // Call once, after connecting the notifications.
    void start();
    // Stops polling and kills the child; its end is still reported.
    void kill();
    // True while the child is starting or running.
    bool running() const;

    const QString& progress_file() const { return _progress_file; }
    const QString& report_file() const { return _report_file; }
    const QStringList& command() const { return _cmd; }

signals:
    void progress(int pct, const QString& msg);
    void finished_ok(const QVariantMap& report);
    void failed(const QString& message);

private:
    void _poll_progress_file(bool child_ended = false);
    void _handle_line(const QString& line);
    void _emit_line_progress(const QString& line);
    void _on_finished(int exit_code, QProcess::ExitStatus status);
    void _on_error(QProcess::ProcessError error);
    void _send_failed(const QString& message);
    void _remove_files();

    QString _progress_file;
    QString _report_file;
    int _seen_lines = 0;
    QProcess* _proc = nullptr;
    QTimer* _poll = nullptr;
    QStringList _cmd;
    // The child's own failure message, held until its end.
    std::optional<QString> _child_failure;
    bool _outcome_sent = false;
};

}  // namespace corvane
