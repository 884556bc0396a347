#pragma once
// The edges every program under tools/ shares. A program declares its options once, in a
// table (name, value, help, required, range) that drives both the parsing and the usage text,
// and hands its body to run_program, which prepares the console, reads the arguments as UTF-8,
// answers -h/--help with the usage text and maps the outcome to the exit status:
//   0   the body's own status (0 done, or a status of the program's own such as 3)
//   2   a usage error: "{program}: {message}" and the usage text on standard error
//   1   any other failure: "{program}: {message}" on standard error
// Options are read as `--name value` or `--name=value`; anything else not starting with "--"
// is an operand. Messages are in Chinese, as the players' programs speak.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::tools {

// A wrong command line; the program's usage text follows its message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Option {
    std::string name;   // "--out"
    std::string value;  // what the value is called in the usage text ("DIR"); empty for a flag
    std::string help;
    bool required = false;
    // Whole-number options: the values allowed (Options::whole checks them).
    long long min = 0;
    long long max = std::numeric_limits<long long>::max();
};

struct Command {
    std::string name;      // as the usage shows it: "build_release", "lanzhou-cli rank-augments"
    std::string operands;  // the operands in the synopsis ("INPUT..."); empty when there are none
    std::string summary;   // one line on what the command does
    std::vector<Option> options;
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;
    std::string notes = {};  // after the options: other forms of the command, exit statuses
};

// The usage text: synopsis, summary, one line per option, notes.
std::string usage(const Command& command);

// True when the arguments ask for the usage text (-h or --help anywhere).
bool wants_help(const std::vector<std::string>& args);

// The arguments read against a command's table. Throws UsageError for an unknown option, a
// missing value, a flag given a value, a required option left out, or too few or too many
// operands.
class Options {
public:
    Options(const Command& command, const std::vector<std::string>& args);

    std::optional<std::string> value(std::string_view name) const;
    std::string value_or(std::string_view name, const std::string& fallback) const;
    // A whole number within the option's range, or `fallback` when the option is absent.
    long long whole(std::string_view name, long long fallback) const;
    // A finite number, or `fallback` when the option is absent.
    double number(std::string_view name, double fallback) const;
    bool flag(std::string_view name) const;
    const std::vector<std::string>& operands() const { return operands_; }

private:
    const Option& declared(std::string_view name) const;

    const Command& command_;
    std::map<std::string, std::string, std::less<>> values_;
    std::set<std::string, std::less<>> flags_;
    std::vector<std::string> operands_;
};

// "1,2,3" -> {1, 2, 3}; UsageError naming the option for anything else. Empty text: no ids.
std::vector<long long> parse_id_list(const std::string& text, const std::string& option);
long long parse_id(const std::string& text, const std::string& option);

using Body = std::function<int(const Options&)>;

// The whole program: prepares the console and reads the process's arguments, then
// run_command. Returns the exit status.
int run_program(int argc, char** argv, const Command& command, const Body& body);

// `args` (without the program's name) read against `command` and handed to `body`, with the
// exit statuses above; messages go to `err`, the usage text asked for to `out`.
int run_command(const std::vector<std::string>& args, const Command& command, const Body& body, std::ostream& out,
                std::ostream& err);

}  // namespace lanzhou::tools
