#pragma once
// Child processes started without a console window, with captured output and a time
// limit. Used for the PowerShell queries of discovery.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// While one is alive on a thread, a child that thread runs through run_hidden_process is ended,
// and reported absent, as soon as `interrupted` says so instead of at its time limit: a worker's
// stop must not wait for a PowerShell query deep inside the client discovery. Scopes nest.
//
//     ChildProcessInterruption scope([this] { return stop_event.is_set(); });
class ChildProcessInterruption {
public:
    explicit ChildProcessInterruption(std::function<bool()> interrupted)
        : previous_(std::exchange(current(), std::move(interrupted))) {}
    ~ChildProcessInterruption() { current() = std::move(previous_); }
    ChildProcessInterruption(const ChildProcessInterruption&) = delete;
    ChildProcessInterruption& operator=(const ChildProcessInterruption&) = delete;

    // True when the calling thread's innermost scope says so; false outside any scope.
    static bool requested() { return current() && current()(); }

private:
    static std::function<bool()>& current() {
        thread_local std::function<bool()> interrupted;
        return interrupted;
    }
    std::function<bool()> previous_;
};

// How often a waiting run_hidden_process asks ChildProcessInterruption::requested().
inline constexpr std::chrono::milliseconds CHILD_PROCESS_INTERRUPTION_CHECK{50};

// Runs `program` (an absolute path, or a name looked up on the search path) with `arguments`. Absent when it cannot
// be started, runs over `time_limit` or is interrupted (it is then ended). A non-zero exit
// status is not an error.
std::optional<ProcessOutput> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit = CHILD_PROCESS_TIME_LIMIT);

}  // namespace lanzhou::lcu
