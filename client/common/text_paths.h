#pragma once
// The one crossing between UTF-8 text and file-system paths. On Windows a path is UTF-16 and
// `path.string()` or a path made from a narrow string goes through the ANSI code page, which
// cannot hold most Chinese folder names: every conversion goes through these instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace lanzhou {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace lanzhou
