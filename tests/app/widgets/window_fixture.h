#pragma once
// A main window over the sample release served by the data service double, without monitors,
// with message boxes and the picker answered by the test.

#include "augment_recognition/recognizer.h"
#include "core/client_app.h"
#include "league_client/credentials.h"
#include "publish_release/sample_release.h"
#include "app/widgets/app_style.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/main_window.h"
#include "app/overlays/overlays.h"
#include "support/data_service_double.h"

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

inline core::RuntimeStateOptions no_league_client() {
    core::RuntimeStateOptions options;
    options.discover = []() -> lcu::LcuCredentials { throw lcu::LcuUnavailableError("no client in tests"); };
    return options;
}

inline core::RuntimeSnapshot snapshot(const std::string& phase, std::optional<long long> champion = std::nullopt,
                                      std::vector<long long> bench = {}, std::vector<long long> pickable = {},
                                      bool connected = true) {
    core::RuntimeSnapshot record;
    record.connected = connected;
    record.phase = phase;
    record.champion_id = champion;
    record.bench_champion_ids = std::move(bench);
    record.pickable_champion_ids = std::move(pickable);
    return record;
}

// Recognised cards with these ids, in slot order.
inline std::vector<recognition::RecognizedAugment> offer_cards(const std::vector<long long>& ids) {
    std::vector<recognition::RecognizedAugment> result;
    for (std::size_t slot = 0; slot < ids.size(); ++slot) {
        recognition::RecognizedAugment card;
        card.slot = static_cast<int>(slot);
        card.id = ids[slot];
        result.push_back(card);
    }
    return result;
}

// What the window asked and showed through its seams.
struct SeamLog {
    std::deque<bool> answers;                  // next answers to questions (No when empty)
    std::optional<long long> pick_answer;      // what the picker returns
    std::vector<std::pair<QString, QString>> questions, informations, warnings;
    std::vector<std::vector<app::WindowSeams::Entry>> picks;
    std::vector<std::pair<QString, QStringList>> started;
    bool start_succeeds = true;
    // When given, what really starts the program (its answer replaces start_succeeds).
    std::function<bool(const QString& program, const QStringList& arguments)> start_with;
    // What the overlays see: the primary monitor, Escape up.
    recognition::CaptureTarget overlay_target{{0, 0, 1920, 1080}, false};
    bool escape_down = false;

    app::WindowSeams seams() {
        app::WindowSeams seams;
        seams.ask = [this](QWidget*, const QString& title, const QString& text) {
            questions.emplace_back(title, text);
            if (answers.empty()) return false;
            bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        seams.inform = [this](QWidget*, const QString& title, const QString& text) {
            informations.emplace_back(title, text);
        };
        seams.warn = [this](QWidget*, const QString& title, const QString& text) { warnings.emplace_back(title, text); };
        seams.pick = [this](QWidget*, const QString&, std::vector<app::WindowSeams::Entry> entries) {
            picks.push_back(std::move(entries));
            return pick_answer;
        };
        seams.start_detached = [this](const QString& program, const QStringList& arguments) {
            started.emplace_back(program, arguments);
            return start_with ? start_with(program, arguments) : start_succeeds;
        };
        seams.overlays = app::OverlayPlatform{[this] { return overlay_target; }, [this] { return escape_down; },
                                              app::place_overlay_window};
        return seams;
    }
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gui_app();
        files_ = new release::sample::ReleaseFiles(release::sample::build_sample_release());
        service_ = new DataServiceDouble(*files_);
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
        delete files_;
        files_ = nullptr;
    }
    void SetUp() override {
        core_ = std::make_shared<core::VelmoClientApp>(service_->base_url(), 5.0, no_league_client());
    }
    void TearDown() override {
        window_.reset();
        service_->set_files(*files_);  // undo a test's damage to the release
    }

    app::MainWindow& make_window() {
        window_ = std::make_unique<app::MainWindow>(core_, QString(), QString(), false, false, false, log_.seams());
        return *window_;
    }

    const core::BootstrapRecord& bootstrap() const { return *core_->bootstrap(); }
    // The n-th best champion of the release (it has data of every kind).
    long long champion(std::size_t n = 0) const { return bootstrap().champions.at(n).champion_id; }
    // A champion the release ranks but whose data is thin.
    std::vector<long long> current_augments(std::size_t count) const {
        std::vector<long long> ids;
        for (const auto& [id, record] : core_->current_patch_augments()) {
            if (ids.size() == count) break;
            ids.push_back(id);
        }
        return ids;
    }
    static std::string champion_file(long long id) {
        return "releases/sample-20251215/champions/" + std::to_string(id) + ".json.gz";
    }

    // The tiles of the slot row, in order (separators and the stretch skipped).
    std::vector<app::ImageTile*> tiles() const {
        std::vector<app::ImageTile*> found;
        for (int i = 0; i < window_->slot_layout->count(); ++i)
            if (auto* tile = qobject_cast<app::ImageTile*>(window_->slot_layout->itemAt(i)->widget()))
                found.push_back(tile);
        return found;
    }
    std::vector<QString> roles() const {
        std::vector<QString> found;
        for (auto* tile : tiles()) found.push_back(tile->property("slotRole").toString());
        return found;
    }

    static inline release::sample::ReleaseFiles* files_ = nullptr;
    static inline DataServiceDouble* service_ = nullptr;
    std::shared_ptr<core::VelmoClientApp> core_;
    std::unique_ptr<app::MainWindow> window_;
    SeamLog log_;
};

}  // namespace lanzhou::testing
