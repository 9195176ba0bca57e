/*
 * Runs the executable's command-line modes and turns their outcomes into exit codes. corvane_main
 * chooses the mode; run_convert_cli parses the options, sends progress through one printer, leaves
 * the work to run_conversion and prints from the report it returns. Normal output goes to stdout,
 * usage errors and failures to stderr.
 */
#include "convert_cli/convert_cli.h"

#include "convert_cli/cli_options.h"
#include "config/app_config.h"
#include "convert_cli/progress_printer.h"
#include "convert_cli/terminate_as_failure.h"
#include "core/convert/kernel_output.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/kernel_guard.h"
#include "core/pipeline/pipeline.h"
#include "core/text_format.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <typeinfo>

namespace corvane {

std::string describe_current_failure() {
    const FailureInfo failure = describe_current_exception();
    // The fixed phrase replaces the text only when the kind is unknown and there is no text; an
    // unknown failure that carries text keeps it.
    const bool unknown = failure.kind == "UnknownError" && failure.text.empty();
    return "转换失败: " + failure.kind + ": " + (unknown ? std::string("未知错误") : failure.text);
}

int run_convert_cli(const std::vector<std::string>& argv) {
    silence_kernel_output();
    const CliParse parsed = parse_cli_options(argv);
    if (parsed.outcome == CliParse::Outcome::Help) {
        std::cout << parsed.message << std::flush;
        return 0;
    }
    if (parsed.outcome == CliParse::Outcome::UsageError) {
        std::cerr << parsed.message << std::flush;
        return 2;
    }
    const CliOptions& o = parsed.options;
    // The report and progress files are written beside the conversion: never
    // over the model being read.
    for (const auto& side : {o.json, o.progress_file}) {
        // Checked before any progress line is appended or a report saved, so a clash leaves the
        // model untouched. An option that was not given is skipped.
        if (side && same_file(*side, o.input)) {
            std::cerr << "转换失败: OutputError: 报告或进度文件不能是输入文件本身: " << *side << std::endl;
            return 2;
        }
    }
    ProgressPrinter printer(&std::cout, o.progress_file);
    // Declared after the printer because its callback refers to it: destruction runs in reverse
    // order, so the handler is withdrawn while the printer still exists.
    const TerminateAsFailure last_resort([&](const std::string& message) { printer.failure(message); });

    // The target of a percentage follows from the imported mesh, which the
    // pipeline reads once and hands over.
    const auto target_of = [&](const Mesh& imported) {
        // The inner lambda is called only for a nonzero percentage without an explicit face count.
        // With --simplify 50 and 1000 imported faces the target is 500.
        return simplify_target(o, [&] { return static_cast<long long>(imported.face_count()); });
    };

    JsonMap report;
    try {
        report = run_conversion(o.input, o.output, o.mode, target_of, !o.no_features,
                                [&](int pct, const std::string& msg) { printer(pct, msg); }, o.unit);
    } catch (...) {
        // Must be built inside the handler, since it describes the exception in flight; the
        // console and the progress file then get the same text.
        const std::string message = describe_current_failure();
        std::cerr << message << std::endl;
        printer.failure(message);
        return 2;
    }

    std::cout << std::endl;
    for (const auto& line : report["summary_lines"]) std::cout << line.get<std::string>() << std::endl;
    std::cout << std::endl << "输出文件: " << report["output"].get<std::string>() << "  (总耗时 "
              << repr_double(report["total_elapsed_s"].get<double>()) << "s)" << std::endl;
    if (o.json) {
        try {
            save_report(report, *o.json);
        } catch (...) {
            std::cerr << describe_current_failure() << std::endl;
            return 3;
        }
        std::cout << "质量报告: " << *o.json << std::endl;
    }
    return 0;
}

int corvane_main(const std::vector<std::string>& args, const std::function<int()>& desktop) {
    const auto has = [&](const char* arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
    if (has("--selftest")) return run_selftest();
    // Only what follows the first "--convert" reaches the option parser. "--convert --help" is
    // therefore answered by that parser, not by the help check below, which serves calls without
    // "--convert".
    auto conv = std::find(args.begin(), args.end(), "--convert");
    if (conv != args.end()) {
        // What fails before the conversion's own handling is set up (no
        // memory for the options or the last-resort reserve) ends the same way.
        try {
            return run_convert_cli(std::vector<std::string>(conv + 1, args.end()));
        } catch (...) {
            std::cerr << describe_current_failure() << std::endl;
            return 2;
        }
    }
    // What a user typing these expects, rather than a window.
    if (has("--help") || has("-h")) return run_convert_cli({"--help"});
    if (has("--version")) {
        std::cout << APP_NAME << ' ' << APP_VERSION << std::endl;
        return 0;
    }
    return desktop();
}

}  // namespace corvane
