#pragma once
// The application-wide look: one style sheet, selected by object names and dynamic properties.

#include <QString>

class QLayout;
class QWidget;

namespace lanzhou::app {

extern const QString APP_STYLE;

// Re-applies the style sheet after a dynamic property changed on a visible widget.
void repolish(QWidget* widget);

// Empties a box layout front to back; widgets are deleted on the next event-loop pass
// (the call may come from one of their own handlers), nested layouts are emptied too.
void clear_layout(QLayout* layout);

}  // namespace lanzhou::app
