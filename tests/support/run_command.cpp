/*
 * The command line goes through the shell with both output streams redirected to randomly named
 * temporary files, which are read back into the result and then deleted.
 */
#include "support/run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace lanzhou::testing {

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult run_command(const std::string& command_line) {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path() / ("lanzhou-run-" + std::to_string(random()));
    const auto out = base.string() + ".out", err = base.string() + ".err";
    const int status = std::system((command_line + " >" + shell_quote(out) + " 2>" + shell_quote(err)).c_str());
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    // The outputs are already in memory, so a failed removal does not fail the run.
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return result;
}

}  // namespace lanzhou::testing
