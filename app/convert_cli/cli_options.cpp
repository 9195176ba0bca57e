/*
 * Turns a conversion's arguments into a CliParse with Boost.Program_options. The arguments are
 * first rewritten so that negative numbers stay attached to their options, then parsed against a
 * visible and a hidden option group. Input, output, mode and unit are then checked by hand, and
 * failures from either stage come back as a usage error followed by the help text. The mode names
 * shown in the help and in the error both come from reconstruction_modes().
 */
#include "convert_cli/cli_options.h"

#include "core/convert/tolerance_ladder.h"
#include "core/file_kinds.h"

#include <boost/program_options.hpp>

#include <regex>
#include <sstream>

namespace po = boost::program_options;

namespace corvane {
namespace {

// "{fine,standard,coarse}": the modes as the help names them.
std::string mode_choices() {
    std::string out = "{";
    // A size above 1 means a name already follows the brace, so commas land only between names:
    // "{", "{fine", "{fine,standard".
    for (const std::string& m : reconstruction_modes()) out += (out.size() > 1 ? "," : "") + m;
    return out + "}";
}

// "fine、standard 或 coarse": the modes as the error names them.
std::string mode_alternatives() {
    const std::vector<std::string>& modes = reconstruction_modes();
    std::string out;
    // The separator depends on position: none before the first name, 或 before the last, 、 before
    // the others. With two modes, i = 1 is already the last, so only 或 appears.
    for (std::size_t i = 0; i < modes.size(); ++i)
        out += (i == 0 ? "" : i + 1 == modes.size() ? " 或 " : "、") + modes[i];
    return out;
}

const char* const DESCRIPTION = "STL/OBJ → STEP/IGES 实体转换（本地离线）";

// "--simplify -10": a negative number after a long option is its value, not
// an option of its own (no option of ours is a dash followed by a digit).
std::vector<std::string> join_negative_values(const std::vector<std::string>& args) {
    static const std::regex negative_number("-[0-9]+");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Joins only a long option without "=" whose next argument is entirely a dash and digits:
        // "--simplify" "-10" becomes "--simplify=-10", while "-1.5" or "-o" stays a separate
        // argument.
        if (a.rfind("--", 0) == 0 && a.size() > 2 && a.find('=') == std::string::npos && i + 1 < args.size() &&
            std::regex_match(args[i + 1], negative_number)) {
            out.push_back(a + "=" + args[i + 1]);
            // The number went out with its option; without this skip it would be pushed a second
            // time as an argument of its own.
            ++i;
        } else {
            out.push_back(a);
        }
    }
    return out;
}

}  // namespace

CliParse parse_cli_options(const std::vector<std::string>& raw_args) {
    CliParse result;
    // The options below are bound to fields through this reference, so parsing fills the returned
    // result in place.
    CliOptions& o = result.options;

    // Wide lines: the formatter counts bytes and must never break inside a
    // multi-byte character.
    po::options_description visible("选项", 160, 80);
    visible.add_options()
        ("help,h", "显示帮助并退出")
        ("output,o", po::value<std::string>(&o.output)->value_name("OUTPUT"),
         ("输出 " + joined_extensions(output_extensions()) + " 文件").c_str())
        ("mode", po::value<std::string>(&o.mode)->value_name(mode_choices())->default_value("standard"),
         "缝合容差档位")
        ("simplify", po::value<long long>()->value_name("SIMPLIFY"), "减面百分比（0-95，人类便捷用法）")
        ("no-features", po::bool_switch(&o.no_features), "关闭圆孔真圆柱面识别")
        ("json", po::value<std::string>()->value_name("JSON"), "同时输出 JSON 质量报告到该路径")
        ("unit", po::value<std::string>()->value_name("{mm,cm,m,in,ft}")->default_value("mm"),
         "网格坐标的长度单位，写入 STEP/IGES 文件（坐标不缩放）");
    // Accepted by the parser but absent from the help, which streams only the visible group. The
    // positional argument needs the named option "input" to land in.
    po::options_description hidden;
    hidden.add_options()
        ("input", po::value<std::string>(&o.input), "输入 STL/OBJ 文件")
        ("simplify-faces", po::value<long long>())
        ("progress-file", po::value<std::string>());
    po::options_description all;
    all.add(visible).add(hidden);
    po::positional_options_description positional;
    // One positional argument is accepted; a second makes the parser throw, which becomes a usage
    // error.
    positional.add("input", 1);

    std::ostringstream help;
    help << DESCRIPTION << "\n\n"
         << "用法: corvane --convert INPUT -o OUTPUT [选项]\n\n"
         << "参数:\n  INPUT                                 输入 STL/OBJ 文件\n\n"
         << visible;

    po::variables_map vm;
    try {
        po::store(po::command_line_parser(join_negative_values(raw_args))
                      .options(all)
                      .positional(positional)
                      .style(po::command_line_style::unix_style)
                      .run(),
                  vm);
        // Tested before the checks for input and output, so "--help" alone succeeds. A malformed
        // argument has already thrown by now and takes precedence over help.
        if (vm.count("help")) {
            result.outcome = CliParse::Outcome::Help;
            result.message = help.str();
            return result;
        }
        // Copies values and defaults into the bound fields; o.input, o.output and o.mode are not
        // filled before this.
        po::notify(vm);
    } catch (const po::error& e) {
        result.outcome = CliParse::Outcome::UsageError;
        result.message = std::string("用法错误: ") + e.what() + "\n\n" + help.str();
        return result;
    }

    std::string problem;
    if (o.input.empty()) problem = "缺少输入文件 INPUT";
    else if (o.output.empty()) problem = "缺少输出文件 -o/--output";
    else if (!is_reconstruction_mode(o.mode))
        problem = "--mode 只能是 " + mode_alternatives() + "，而不是 '" + o.mode + "'";
    else if (const std::string unit = vm["unit"].as<std::string>(); parse_length_unit(unit))
        o.unit = *parse_length_unit(unit);
    else
        problem = "--unit 只能是 mm、cm、m、in 或 ft，而不是 '" + unit + "'";
    if (!problem.empty()) {
        result.outcome = CliParse::Outcome::UsageError;
        result.message = "用法错误: " + problem + "\n\n" + help.str();
        return result;
    }
    // These options are not bound to fields, so one that was not given stays an empty optional and
    // differs from an explicit 0.
    if (vm.count("simplify")) o.simplify = vm["simplify"].as<long long>();
    if (vm.count("simplify-faces")) o.simplify_faces = vm["simplify-faces"].as<long long>();
    if (vm.count("json")) o.json = vm["json"].as<std::string>();
    if (vm.count("progress-file")) o.progress_file = vm["progress-file"].as<std::string>();
    return result;
}

}  // namespace corvane
