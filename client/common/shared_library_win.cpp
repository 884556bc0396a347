#include "common/shared_library.h"

#include "common/wide_text_win.h"

#include <windows.h>

namespace lanzhou {

namespace {

// The system's text for an error code, in the user's language, with its number; "%1" (as in
// "%1 is not a valid Win32 application") names `subject`.
std::string system_error_text(DWORD code, const std::wstring& subject) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (auto at = text.find(L"%1"); at != std::wstring::npos) text.replace(at, 2, subject);
    return (text.empty() ? std::string("错误") : detail::utf8_from_wide(text)) + " (" + std::to_string(code) + ")";
}

}  // namespace

void* open_shared_library(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    full.make_preferred();
    // No error dialog boxes; the DLLs it needs from its own folder first, then the system's.
    DWORD old_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE library =
        LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD code = GetLastError();
    if (mode_set) SetThreadErrorMode(old_mode, nullptr);
    if (!library) error = system_error_text(code, full.filename().wstring());
    return library;
}

LibraryFunction shared_library_function(void* library, const char* name, std::string& error) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (!address) {
        error = system_error_text(GetLastError(), std::wstring(name, name + std::char_traits<char>::length(name)));
        return nullptr;
    }
    return reinterpret_cast<LibraryFunction>(address);
}

void close_shared_library(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::vector<std::string> missing_libraries(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    DWORD old_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    for (const auto& name : names) {
        const std::wstring wide = detail::wide_from_utf8(name);
        HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (library)
            FreeLibrary(library);
        else
            missing.push_back(name);
    }
    if (mode_set) SetThreadErrorMode(old_mode, nullptr);
    return missing;
}

}  // namespace lanzhou
