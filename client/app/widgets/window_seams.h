#pragma once
// What the main window asks of the user and of the system, as function objects given at
// construction: production passes the real message boxes, picker dialog and process start;
// tests pass their own answers so that nothing blocks.

#include "app/monitors/augment_monitor.h"
#include "app/overlays/overlays.h"
#include "core/runtime_state.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace lanzhou::app {

struct WindowSeams {
    using Entry = std::pair<long long, QString>;

    // A question with Yes and No, No being the default; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // A modal pick from a searchable list: the accepted id, or absent.
    std::function<std::optional<long long>(QWidget* parent, const QString& title, std::vector<Entry> entries)> pick;
    // Starts a program that outlives the window; false when it cannot be started.
    std::function<bool(const QString& program, const QStringList& arguments)> start_detached;

    // What the monitors use of the system; absent: the real League client and screen.
    std::optional<core::RuntimeStateOptions> runtime_options;
    std::optional<AugmentMonitor::Platform> recognition;
    // What the game-window overlays use; absent: the real screen, placement and Escape key.
    std::optional<OverlayPlatform> overlays;

    // QMessageBox, PickerDialog and QProcess::startDetached.
    static WindowSeams real();
};

}  // namespace lanzhou::app
