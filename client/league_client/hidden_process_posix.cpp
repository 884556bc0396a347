// Child processes elsewhere than on Windows: there is no console window to hide.
#include "common/text.h"
#include "league_client/hidden_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace lanzhou::lcu {

HiddenProcessOptions hidden_windows_subprocess_options() { return {}; }

std::string powershell_program() { return "powershell"; }

std::optional<ProcessOutput> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit) {
    int pipe_fds[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The dup2 copy on its
    // standard output does not carry the flag and stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end of file at once instead of waiting for someone to
    // type.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The pointers borrow from `program` and `arguments`, which outlive the spawn; the null entry
    // ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop would never see end of file.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }

    // One deadline covers both reading the output and waiting for the exit.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string output;
    bool timed_out = false;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ChildProcessInterruption::requested()) {
            timed_out = true;
            break;
        }
        pollfd waiting{pipe_fds[0], POLLIN, 0};
        // With 10000 ms left this waits 50 ms, with 20 ms left only 20, so an interruption is
        // noticed promptly and the deadline is not overslept.
        const int ready = poll(&waiting, 1, static_cast<int>(std::min(left, CHILD_PROCESS_INTERRUPTION_CHECK).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;  // the deadline and the interruption are checked above
        if (ready < 0) break;
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of output
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);

    int status = 0;
    // Also set by an interruption. After the kill, waitpid collects the child so that no zombie
    // remains.
    if (timed_out) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // The output ended; the child may still be finishing within its time limit.
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline || ChildProcessInterruption::requested()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        pollfd none{-1, 0, 0};
        // With no descriptors to watch, poll serves as a 10 ms sleep between checks.
        poll(&none, 0, 10);
    }
    // A child ended by a signal has no exit status and reports -1, which callers testing for 0 see
    // as failure.
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Decoding waits for the complete output, because a character may be split between two reads.
    return ProcessOutput{exit_status, utf8_with_replacement(output)};
}

}  // namespace lanzhou::lcu
