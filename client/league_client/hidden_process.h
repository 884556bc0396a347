#pragma once
// Child processes started without a console window, with captured output and a time
// limit. Used for the PowerShell queries of discovery.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::lcu {

// Process-creation options of every child process: on Windows CREATE_NO_WINDOW and a
// STARTUPINFO with STARTF_USESHOWWINDOW and SW_HIDE; elsewhere none (`present` false).
struct HiddenProcessOptions {
    bool present = false;
    unsigned long creation_flags = 0;
    unsigned long startup_flags = 0;
    unsigned short show_window = 0;
};
HiddenProcessOptions hidden_windows_subprocess_options();

struct ProcessOutput {
    int exit_status = 0;
    std::string output;  // standard output, decoded as UTF-8 with replacement
};

inline constexpr std::chrono::seconds CHILD_PROCESS_TIME_LIMIT{10};

// The program that runs PowerShell queries: on Windows its full path in the system folder, so
// that a `powershell.exe` planted in the program's or the current folder is never the one
// started; elsewhere "powershell".
std::string powershell_program();

// Runs `program` (an absolute path, or a name looked up on the search path) with `arguments`. Absent when it cannot
// be started or runs over `time_limit` (it is then ended). A non-zero exit status is
// not an error.
std::optional<ProcessOutput> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit = CHILD_PROCESS_TIME_LIMIT);

}  // namespace lanzhou::lcu
