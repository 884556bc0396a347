#pragma once
// A small option reader shared by the sub-commands: `--name value`, `--name=value`, flags
// and positional arguments. Unknown options and missing values throw UsageError.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArgReader {
public:
    // `valued`: options that take a value; `flags`: options that do not.
    ArgReader(const std::vector<std::string>& args, std::set<std::string> valued, std::set<std::string> flags = {});

    std::optional<std::string> value(const std::string& name) const;
    std::string value_or(const std::string& name, const std::string& fallback) const;
    double number_or(const std::string& name, double fallback) const;  // UsageError when not a number
    // UsageError unless the value is a whole number of 0 or more.
    long long whole_or(const std::string& name, long long fallback) const;
    bool flag(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_set_;
    std::vector<std::string> positional_;
};

// True when the arguments ask for the usage text (-h or --help anywhere).
bool wants_help(const std::vector<std::string>& args);

// "1,2,3" -> {1, 2, 3}; UsageError naming the option for anything else.
std::vector<long long> parse_id_list(const std::string& text, const std::string& option);
long long parse_id(const std::string& text, const std::string& option);

}  // namespace lanzhou::cli
