/*
 * Asks Windows for the executable's full path and returns its folder.
 */
#include "common/app_paths.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace lanzhou {

std::filesystem::path executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            throw std::runtime_error("无法确定程序所在的文件夹：" +
                                     std::system_category().message(static_cast<int>(GetLastError())));
        // A return equal to the buffer's size means a truncated path: 260 out of 260 doubles the
        // buffer to 520 and asks again.
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace lanzhou
