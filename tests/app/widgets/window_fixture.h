#pragma once
// A main window over the sample release served by the data service double, without monitors,
// with message boxes and the picker answered by the test.

#include "app/overlays/overlays.h"
#include "app/session/session_fixture.h"
#include "app/widgets/app_style.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/main_window.h"
#include "app/widgets/slot_row.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QStandardPaths>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::testing {

inline QApplication& gui_app() {
    static int argc = 1;
    static char name[] = "test_main_window";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        QStandardPaths::setTestModeEnabled(true);  // the image disk cache goes to a test folder
        auto* created = new QApplication(argc, argv);
        created->setStyleSheet(app::APP_STYLE);
        return created;
    }();
    return *application;
}

// What the window asked and showed through its seams.
struct SeamLog {
    std::deque<bool> answers;              // next answers to questions (No when empty)
    std::optional<long long> pick_answer;  // what the picker returns
    std::vector<std::pair<QString, QString>> questions, informations, warnings;
    std::vector<std::vector<app::WindowSeams::Entry>> picks;
    std::vector<std::pair<QString, QStringList>> started;
    bool start_succeeds = true;
    // When given, what really starts the program (its answer replaces start_succeeds).
    std::function<bool(const QString& program, const QStringList& arguments)> start_with;
    // What the overlays see: the primary monitor, Escape up.
    recognition::CaptureTarget overlay_target{{0, 0, 1920, 1080}, false};
    bool escape_down = false;
    // What happens elsewhere while a question or the picker is open.
    std::function<void()> while_open;

    app::WindowSeams seams() {
        app::WindowSeams seams;
        seams.ask = [this](QWidget*, const QString& title, const QString& text) {
            questions.emplace_back(title, text);
            if (while_open) while_open();
            if (answers.empty()) return false;
            bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        seams.inform = [this](QWidget*, const QString& title, const QString& text) {
            informations.emplace_back(title, text);
        };
        seams.warn = [this](QWidget*, const QString& title, const QString& text) {
            warnings.emplace_back(title, text);
        };
        seams.pick = [this](QWidget*, const QString&, std::vector<app::WindowSeams::Entry> entries) {
            picks.push_back(std::move(entries));
            return pick_answer;
        };
        seams.start_detached = [this](const QString& program, const QStringList& arguments) {
            started.emplace_back(program, arguments);
            return start_with ? start_with(program, arguments) : start_succeeds;
        };
        app::OverlayPlatform overlays;
        overlays.target_rect = [this] { return overlay_target; };
        overlays.escape_down = [this] { return escape_down; };
        overlays.place = app::place_overlay_window;
        seams.overlays = std::move(overlays);
        return seams;
    }
};

class WindowTest : public ReleaseTest {
protected:
    static void SetUpTestSuite() {
        gui_app();
        ReleaseTest::SetUpTestSuite();
    }
    void TearDown() override {
        window_.reset();
        ReleaseTest::TearDown();
    }

    app::MainWindow& make_window() {
        window_ =
            std::make_unique<app::MainWindow>(core_, app::WindowOptions{{}, {}, false, false, false}, log_.seams());
        return *window_;
    }

    // The tiles of the slot row, in order (separators and the stretch skipped).
    std::vector<app::ImageTile*> tiles() const {
        std::vector<app::ImageTile*> found;
        for (int i = 0; i < window_->slot_row()->tile_layout()->count(); ++i)
            if (auto* tile = qobject_cast<app::ImageTile*>(window_->slot_row()->tile_layout()->itemAt(i)->widget()))
                found.push_back(tile);
        return found;
    }
    std::vector<QString> roles() const {
        std::vector<QString> found;
        for (auto* tile : tiles()) found.push_back(tile->property("slotRole").toString());
        return found;
    }

    std::unique_ptr<app::MainWindow> window_;
    SeamLog log_;
};

}  // namespace lanzhou::testing
