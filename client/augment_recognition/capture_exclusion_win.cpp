#include "augment_recognition/capture_exclusion.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace lanzhou::recognition {

namespace {

// Windows 10 version 2004: the first build that leaves such a window out instead of blacking it.
constexpr DWORD FIRST_EXCLUDING_BUILD = 19041;

// The real version from ntdll: GetVersionEx reports Windows 8 to a program without a manifest.
bool excluding_build() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    auto get_version = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0) return false;
    if (info.dwMajorVersion != 10) return info.dwMajorVersion > 10;
    return info.dwBuildNumber >= FIRST_EXCLUDING_BUILD;
}

}  // namespace

bool exclude_from_capture(std::uintptr_t native_window) {
    const HWND window = reinterpret_cast<HWND>(native_window);
    if (!window || !excluding_build()) return false;
    if (!SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE)) return false;
    // Believe it only when the system kept it (a compatibility layer may accept and ignore it).
    DWORD affinity = 0;
    return GetWindowDisplayAffinity(window, &affinity) && affinity == WDA_EXCLUDEFROMCAPTURE;
}

}  // namespace lanzhou::recognition
