/*
 * Turns a command table and an argument list into parsed options, runs the program's body with
 * them and converts what it throws into an exit status. Control goes from run_program to
 * run_command, which answers a help request first, then builds Options and passes it to the body.
 * The constructor settles names, missing values and operand counts, while numeric text is checked
 * only when the body asks for it through whole or number. Both stages throw UsageError, so a bad
 * number found midway through the body still ends with the usage text.
 */
#include "shared/program.h"

#include "common/process_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace lanzhou::tools {

namespace {

std::string option_synopsis(const Option& option) {
    std::string text = option.name;
    if (!option.value.empty()) text += " " + option.value;
    return option.required ? text : "[" + text + "]";
}

}  // namespace

std::string usage(const Command& command) {
    std::string text = "用法：" + command.name;
    for (const Option& option : command.options) text += " " + option_synopsis(option);
    if (!command.operands.empty()) text += " " + command.operands;
    text += "\n";
    if (!command.summary.empty()) text += command.summary + "\n";
    std::size_t width = 0;
    // The extra 1 is the space between name and value: "--out" with "DIR" takes 5 + 1 + 3 = 9
    // columns. Since width is the maximum, the resize below only pads and never cuts.
    for (const Option& option : command.options)
        width = std::max(width, option.name.size() + (option.value.empty() ? 0 : option.value.size() + 1));
    if (!command.options.empty()) text += "\n选项：\n";
    for (const Option& option : command.options) {
        std::string left = option.name + (option.value.empty() ? "" : " " + option.value);
        left.resize(width, ' ');
        text += "  " + left + "  " + option.help + (option.required ? "（必需）" : "") + "\n";
    }
    if (!command.notes.empty()) text += "\n" + command.notes + (command.notes.back() == '\n' ? "" : "\n");
    return text;
}

bool wants_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "-h" || arg == "--help"; });
}

// Keeps a reference to the command, which must therefore outlive this object.
Options::Options(const Command& command, const std::vector<std::string>& args) : command_(command) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "--" is an ordinary operand and does not end option parsing; single-dash
        // arguments such as "-5" are operands too.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            operands_.push_back(arg);
            continue;
        }
        const auto equals = arg.find('=');
        // Without '=', equals is npos and substr yields the whole argument.
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(command.options.begin(), command.options.end(),
                                         [&](const Option& declared) { return declared.name == name; });
        if (option == command.options.end()) throw UsageError("未知选项: " + arg);
        if (option->value.empty()) {
            if (equals != std::string::npos) throw UsageError("选项 " + name + " 不带值");
            flags_.insert(name);
        } else if (equals != std::string::npos) {
            // A repeated option keeps its last value. "--out=" stores an empty text, which still
            // counts as given.
            values_[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed whatever it looks like, so a negative number can be a
            // value.
            values_[name] = args[++i];
        } else {
            throw UsageError("选项 " + name + " 需要一个值");
        }
    }
    // Runs after the loop because options may come in any order.
    for (const Option& option : command.options)
        if (option.required && !values_.count(option.name) && !flags_.count(option.name))
            throw UsageError("缺少 " + option.name);
    if (operands_.size() > command.max_operands) throw UsageError("多余的参数: " + operands_[command.max_operands]);
    if (operands_.size() < command.min_operands)
        throw UsageError("缺少 " + (command.operands.empty() ? std::string("参数") : command.operands));
}

const Option& Options::declared(std::string_view name) const {
    for (const Option& option : command_.options)
        if (option.name == name) return option;
    // An undeclared name is a mistake in the program, not the command line: as a logic_error it
    // ends in status 1 without the usage text.
    throw std::logic_error("option not declared: " + std::string(name));
}

std::optional<std::string> Options::value(std::string_view name) const {
    // Called only for its throw on an undeclared name, which would otherwise look like an absent
    // option.
    declared(name);
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string Options::value_or(std::string_view name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

long long Options::whole(std::string_view name, long long fallback) const {
    const Option& option = declared(name);
    const auto text = value(name);
    if (!text) return fallback;
    long long number = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // The end check rejects trailing text such as "12x", and overflow arrives as an error code.
    // The fallback returned above is not held to the range.
    if (error != std::errc() || end != text->data() + text->size() || number < option.min || number > option.max) {
        const std::string range =
            option.max == std::numeric_limits<long long>::max()
                ? (option.min == 0 ? "一个非负整数" : "不小于 " + std::to_string(option.min) + " 的整数")
                : " " + std::to_string(option.min) + " 到 " + std::to_string(option.max) + " 之间的整数";
        throw UsageError(option.name + " 需要" + range + ": " + *text);
    }
    return number;
}

double Options::number(std::string_view name, double fallback) const {
    const auto text = value(name);
    if (!text) return fallback;
    double number = 0.0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // from_chars accepts "inf" and "nan", hence the finiteness check.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(number))
        throw UsageError("选项 " + std::string(name) + " 需要一个数字: " + *text);
    return number;
}

bool Options::flag(std::string_view name) const {
    declared(name);
    return flags_.count(name) != 0;
}

long long parse_id(const std::string& text, const std::string& option) {
    long long id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0)
        throw UsageError("选项 " + option + " 需要正整数 ID: " + text);
    return id;
}

std::vector<long long> parse_id_list(const std::string& text, const std::string& option) {
    std::vector<long long> ids;
    if (text.empty()) return ids;
    std::size_t start = 0;
    // The <= lets a trailing comma produce an empty last piece, which parse_id rejects: for "1,"
    // start becomes 2, equal to the size. For "1,2" it ends at 4 and the loop stops.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        ids.push_back(parse_id(text.substr(start, comma - start), option));
        start = comma + 1;
    }
    return ids;
}

int run_command(const std::vector<std::string>& args, const Command& command, const Body& body, std::ostream& out,
                std::ostream& err) {
    // Comes before parsing, so help works even when required options are missing.
    if (wants_help(args)) {
        out << usage(command);
        return 0;
    }
    try {
        const Options options(command, args);
        return body(options);
    } catch (const UsageError& error) {
        err << command.name << ": " << error.what() << "\n" << usage(command);
        return 2;
    } catch (const std::exception& error) {
        err << command.name << ": " << error.what() << "\n";
        return 1;
    }
}

int run_program(int argc, char** argv, const Command& command, const Body& body) {
    prepare_console();
    return run_command(process_arguments(argc, argv), command, body, std::cout, std::cerr);
}

}  // namespace lanzhou::tools
