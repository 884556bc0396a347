// The registry value of the Tencent-published client and the running client's command
// line read through the process information API.
#include "common/wide_text_win.h"
#include "league_client/credentials.h"
#include "league_client/hidden_process.h"

#include <winternl.h>

#include <charconv>
#include <vector>

namespace lanzhou::lcu {

namespace {

constexpr ULONG PROCESS_COMMAND_LINE_INFORMATION = 60;
const char* const PROCESS_ID_SCRIPT =
    "(Get-Process LeagueClientUx -ErrorAction SilentlyContinue | Select-Object -First 1).Id";

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

std::optional<DWORD> client_process_id() {
    const auto run = run_hidden_process(powershell_program(), {"-NoProfile", "-Command", PROCESS_ID_SCRIPT});
    if (!run || run->exit_status != 0) return std::nullopt;
    const std::string& text = run->output;
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    DWORD pid = 0;
    auto [end, error] = std::from_chars(text.data() + first, text.data() + last + 1, pid);
    if (error != std::errc() || end != text.data() + last + 1) return std::nullopt;
    return pid;
}

}  // namespace

namespace {

NtQueryInformationProcessFn query_information_process() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    // Through a generic function pointer type: FARPROC has no parameters.
    return reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
}

// Windows 8.1 and later answer the command line directly.
std::optional<std::string> command_line_by_query(NtQueryInformationProcessFn query, DWORD pid) {
    HANDLE process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid);
    if (!process) return std::nullopt;
    std::optional<std::string> result;
    ULONG length = 0;
    query(process, PROCESS_COMMAND_LINE_INFORMATION, nullptr, 0, &length);  // only learns the length
    if (length != 0) {
        std::vector<std::byte> buffer(length);
        if (query(process, PROCESS_COMMAND_LINE_INFORMATION, buffer.data(), length, &length) == 0) {
            const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            result = lanzhou::detail::utf8_from_wide({text->Buffer, text->Length / sizeof(wchar_t)});
        }
    }
    CloseHandle(process);
    return result;
}

// Elsewhere (older systems, Wine) the command line is read from the process's environment
// block, as the system itself keeps it.
std::optional<std::string> command_line_from_peb(NtQueryInformationProcessFn query, DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return std::nullopt;
    std::optional<std::string> result;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process, 0 /* ProcessBasicInformation */, &basic, sizeof basic, nullptr) == 0 && basic.PebBaseAddress &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) && peb.ProcessParameters &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
        std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
        // A command line never holds a zero character: one that does is still being set up.
        // Whole characters only: an odd byte length must not write into the terminator.
        if (ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(), text.size() * sizeof(wchar_t),
                              nullptr) &&
            !text.empty() && text.find(L'\0') == std::wstring::npos)
            result = lanzhou::detail::utf8_from_wide(text);
    }
    CloseHandle(process);
    return result;
}

}  // namespace

std::optional<std::string> native_process_command_line(unsigned long pid) {
    const NtQueryInformationProcessFn query = query_information_process();
    if (!query) return std::nullopt;
    if (auto text = command_line_by_query(query, pid)) return text;
    return command_line_from_peb(query, pid);
}

namespace {

// REG_SZ or REG_EXPAND_SZ: both are text; references like %USERPROFILE% are kept as they are.
bool is_text(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

std::optional<std::wstring> registry_install_path() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tencent\\LOL", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::wstring> value;
    if (RegQueryValueExW(key, L"InstallPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && is_text(type)) {
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &read) ==
                ERROR_SUCCESS &&
            is_text(type)) {
            text.resize(wcsnlen(text.c_str(), text.size()));
            value = text;
        }
    }
    RegCloseKey(key);
    return value;
}

}  // namespace

std::vector<std::filesystem::path> windows_registry_lockfiles() {
    const auto folder = registry_install_path();
    if (!folder || folder->empty()) return {};
    const std::filesystem::path install(*folder);
    return {install / L"LeagueClient" / L"lockfile", install / L"lockfile"};
}

std::optional<LcuCredentials> credentials_from_native_process() {
    try {
        const auto pid = client_process_id();
        if (!pid) return std::nullopt;
        const auto command_line = native_process_command_line(*pid);
        if (!command_line) return std::nullopt;
        return credentials_from_command_line(*command_line);
    } catch (const std::exception&) {
        return std::nullopt;  // a probe reports absence, never an error
    }
}

}  // namespace lanzhou::lcu
