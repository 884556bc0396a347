#include "common/process_io.h"
#include "common/wide_text_win.h"

#include <shellapi.h>

#include <cstdio>

namespace lanzhou {

std::vector<std::string> process_arguments(int argc, char** argv) {
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) arguments.push_back(lanzhou::detail::utf8_from_wide(wide[i]));
        LocalFree(wide);
        return arguments;
    }
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment_utf8(const char* name) {
    std::wstring wide_name;
    for (const char* c = name; *c; ++c)
        wide_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));  // ASCII names
    // The process's own environment block: always current, unlike the C runtime's copy.
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return lanzhou::detail::utf8_from_wide(value);
        }
        value.resize(length);  // the size needed, with its terminating zero
    }
}

void prepare_console() {
    // A windowed program has no console: started from one (--self-test, --help), it writes to
    // that console; output redirected to a file or pipe stays where it goes.
    if (!GetConsoleWindow() && AttachConsole(ATTACH_PARENT_PROCESS)) {
        const auto unset = [](DWORD which) {
            const HANDLE handle = GetStdHandle(which);
            return handle == nullptr || handle == INVALID_HANDLE_VALUE;
        };
        FILE* reopened = nullptr;
        if (unset(STD_OUTPUT_HANDLE)) freopen_s(&reopened, "CONOUT$", "w", stdout);
        if (unset(STD_ERROR_HANDLE)) freopen_s(&reopened, "CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
}

int finish_process(int status) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;  // not reached
}

}  // namespace lanzhou
