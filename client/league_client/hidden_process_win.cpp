// Child processes on Windows: started with CREATE_NO_WINDOW and SW_HIDE so that no
// console window flashes up while the assistant looks for the League client.
#include "common/text.h"
#include "common/wide_text_win.h"
#include "league_client/hidden_process.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lanzhou::lcu {

namespace {

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument) {
    // An empty argument must be quoted as well, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        // Backslashes are counted first because their meaning depends on what follows: they are
        // literal unless a double quote comes after them.
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubling preserves the backslashes and the extra one escapes the quote: one
            // backslash before a quote becomes three. The PowerShell query needs this for the
            // quotes around its filter.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

// Closes its handle on every way out of run_hidden_process. A handle closed early must be set to
// null here, or it would be closed twice.
struct HandleGuard {
    HANDLE handle = nullptr;
    ~HandleGuard() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

std::string powershell_program() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // On success the length excludes the terminator; a buffer that is too small yields the
    // required size instead, hence the second test. The empty result makes run_hidden_process
    // report absent.
    if (length == 0 || length >= folder.size()) return {};  // no usable system folder: nothing to start
    folder.resize(length);
    return lanzhou::detail::utf8_from_wide(folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

HiddenProcessOptions hidden_windows_subprocess_options() {
    return HiddenProcessOptions{true, CREATE_NO_WINDOW, STARTF_USESHOWWINDOW, SW_HIDE};
}

std::optional<ProcessOutput> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit) {
    if (program.empty()) return std::nullopt;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HandleGuard read_end, write_end;
    if (!CreatePipe(&read_end.handle, &write_end.handle, &inherit, 0)) return std::nullopt;
    // Both ends were created inheritable, but the child needs only the write end, so the read end
    // is withdrawn.
    SetHandleInformation(read_end.handle, HANDLE_FLAG_INHERIT, 0);

    const HiddenProcessOptions options = hidden_windows_subprocess_options();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without STARTF_USESTDHANDLES the three handles below would be ignored, and the pipe would
    // receive nothing.
    startup.dwFlags = options.startup_flags | STARTF_USESTDHANDLES;
    startup.wShowWindow = options.show_window;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end.handle;
    startup.hStdError = nullptr;

    std::wstring command_line = quote_argument(lanzhou::detail::wide_from_utf8(program));
    for (const auto& argument : arguments) command_line += L" " + quote_argument(lanzhou::detail::wide_from_utf8(argument));

    // An absolute program is started as named, without any search of the program's folder,
    // the current folder or PATH.
    const std::wstring application = lanzhou::detail::wide_from_utf8(program);
    // Accepts a drive form such as "C:\x.exe" or a network path starting with two backslashes. For
    // a bare name the application stays null and CreateProcessW searches using the first word of
    // the command line.
    const bool absolute = application.size() > 2 && (application[1] == L':' || application.rfind(L"\\\\", 0) == 0);
    PROCESS_INFORMATION process{};
    // The command line is passed as writable memory because CreateProcessW may modify it. Handle
    // inheritance must be on for the child to receive the pipe.
    if (!CreateProcessW(absolute ? application.c_str() : nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        options.creation_flags, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    HandleGuard process_handle{process.hProcess}, thread_handle{process.hThread};
    // While this process held a write end, the pipe would never count as closed, and the loop
    // below would run until the deadline.
    CloseHandle(write_end.handle);
    write_end.handle = nullptr;

    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(time_limit.count());
    std::string output;
    char buffer[4096];
    while (true) {
        DWORD available = 0;
        // ReadFile would block on an empty pipe, beyond the reach of the deadline and the
        // interruption, so the loop first asks whether anything is there.
        const BOOL pipe_open = PeekNamedPipe(read_end.handle, nullptr, 0, nullptr, &available, nullptr);
        if (pipe_open && available > 0) {
            DWORD got = 0;
            if (!ReadFile(read_end.handle, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
            output.append(buffer, got);
            continue;
        }
        if (!pipe_open) break;  // the child closed its output
        if (GetTickCount64() >= deadline || ChildProcessInterruption::requested()) {
            TerminateProcess(process.hProcess, 1);
            // Termination completes asynchronously; this gives it up to a second before the
            // handles are closed.
            WaitForSingleObject(process.hProcess, 1000);
            return std::nullopt;
        }
        // Waiting on the process instead of sleeping lets its exit cut the 20 ms pause short.
        WaitForSingleObject(process.hProcess, 20);
    }
    // The output ended; the child may still be finishing within its time limit.
    while (WaitForSingleObject(process.hProcess, static_cast<DWORD>(CHILD_PROCESS_INTERRUPTION_CHECK.count())) !=
           WAIT_OBJECT_0) {
        if (GetTickCount64() >= deadline || ChildProcessInterruption::requested()) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 1000);
            return std::nullopt;
        }
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    // The cast keeps the bits, so a crash code such as 0xC0000005 appears as a negative number,
    // still non-zero.
    return ProcessOutput{static_cast<int>(exit_code), utf8_with_replacement(output)};
}

}  // namespace lanzhou::lcu
