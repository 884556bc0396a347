#pragma once
// Paths to and from QString through UTF-16, never the narrow code page (see text_paths.h).
// Header only: the Qt parts include it, the rest of `common` needs no Qt.

#include <QString>

#include <filesystem>

namespace lanzhou {

inline std::filesystem::path path_from_qt(const QString& text) { return std::filesystem::path(text.toStdU16String()); }

inline QString qt_from_path(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace lanzhou
