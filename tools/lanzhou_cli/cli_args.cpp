/*
 * Splits a command line into valued options, flags and positional arguments in one pass, then
 * hands them out as text or checked numbers. The constructor rejects options it was not told
 * about, while a value's form is tested when a getter asks for it, so a malformed number surfaces
 * then. An absent option gives the caller's fallback; a present but malformed one throws
 * UsageError. The ID parsers work on plain text and need no reader.
 */
#include "lanzhou_cli/cli_args.h"

#include <charconv>
#include <cmath>

namespace lanzhou::cli {

ArgReader::ArgReader(const std::vector<std::string>& args, std::set<std::string> valued, std::set<std::string> flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "--" and single-dash words such as "-5" count as positional, and options may
        // still follow them.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            positional_.push_back(arg);
            continue;
        }
        std::string name = arg, inline_value;
        bool has_inline = false;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
            has_inline = true;
        }
        if (valued.count(name)) {
            if (has_inline) {
                // "--name=" stores an empty string, which counts as given; a repeated option keeps
                // its last value.
                values_[name] = inline_value;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even one starting with "--",
                // and the increment keeps the loop from reading it again.
                values_[name] = args[++i];
            } else {
                throw UsageError("选项 " + name + " 需要一个值");
            }
        } else if (flags.count(name) && !has_inline) {
            flags_set_.insert(name);
        } else {
            throw UsageError("未知选项: " + arg);
        }
    }
}

std::optional<std::string> ArgReader::value(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string ArgReader::value_or(const std::string& name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

double ArgReader::number_or(const std::string& name, double fallback) const {
    auto text = value(name);
    if (!text) return fallback;
    double number = 0.0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // The end check refuses "12abc", and isfinite refuses "inf" and "nan", which from_chars
    // accepts.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(number))
        throw UsageError("选项 " + name + " 需要一个数字: " + *text);
    return number;
}

long long ArgReader::whole_or(const std::string& name, long long fallback) const {
    auto text = value(name);
    if (!text) return fallback;
    long long number = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error != std::errc() || end != text->data() + text->size() || number < 0)
        throw UsageError(name + " needs a whole number of 0 or more");
    return number;
}

bool ArgReader::flag(const std::string& name) const { return flags_set_.count(name) != 0; }

bool wants_help(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg == "-h" || arg == "--help") return true;
    return false;
}

long long parse_id(const std::string& text, const std::string& option) {
    long long id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0)
        throw UsageError("选项 " + option + " 需要正整数 ID: " + text);
    return id;
}

std::vector<long long> parse_id_list(const std::string& text, const std::string& option) {
    std::vector<long long> ids;
    if (text.empty()) return ids;
    std::size_t start = 0;
    // The bound includes size() so that a trailing comma is an error: in "1," start becomes 2,
    // equal to the size, and the empty piece fails in parse_id. For "1,2" start goes 0, 2, 4 and
    // the loop ends.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        ids.push_back(parse_id(text.substr(start, comma - start), option));
        start = comma + 1;
    }
    return ids;
}

}  // namespace lanzhou::cli
