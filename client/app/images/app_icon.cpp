/*
 * Builds the icon's file URL after checking the disk.
 */
#include "app/images/app_icon.h"

#include "common/app_paths.h"
#include "common/qt_paths.h"

#include <QUrl>

#include <filesystem>

namespace lanzhou::app {

QString app_icon_url() {
    std::error_code ec;
    const auto path = lanzhou::app_icon_path();
    // With an error_code, a failed lookup gives false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return QUrl::fromLocalFile(qt_from_path(path)).toString();
}

}  // namespace lanzhou::app
