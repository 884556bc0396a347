#pragma once
// The application's own icon: the delivered icon.png, and the URL tiles and picture
// preparation know it by. Pure functions; any thread.

#include <QString>

namespace lanzhou::app {

// The icon's file URL, or empty when the delivered file is missing.
QString app_icon_url();

}  // namespace lanzhou::app
