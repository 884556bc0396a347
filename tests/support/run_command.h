#pragma once
// Runs a shell command line and captures its exit status, standard output and error.

#include <string>

namespace lanzhou::testing {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not exit normally
    std::string out;
    std::string err;
};

CommandResult run_command(const std::string& command_line);

// `text` quoted for a POSIX shell.
std::string shell_quote(const std::string& text);

}  // namespace lanzhou::testing
