#pragma once
// A session controller over the sample release served by the data service double, with the
// questions to the user answered by the test. No window, no widget.

#include "app/session/session_controller.h"
#include "augment_recognition/recognizer.h"
#include "core/client_app.h"
#include "core/game_phase.h"
#include "league_client/credentials.h"
#include "support/data_service_double.h"
#include "support/sample_release_cache.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lanzhou::testing {

inline core::RuntimeStateOptions no_league_client() {
    core::RuntimeStateOptions options;
    options.discover = []() -> lcu::LcuCredentials { throw lcu::LcuUnavailableError("no client in tests"); };
    return options;
}

inline core::RuntimeSnapshot snapshot(const core::GamePhase& phase, std::optional<long long> champion = std::nullopt,
                                      std::vector<long long> bench = {}, std::vector<long long> pickable = {},
                                      bool connected = true) {
    core::RuntimeSnapshot record;
    record.connected = connected;
    record.phase = phase.text();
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

// What the session asked of the user, and the answers it gets.
struct PromptLog {
    std::deque<bool> answers;              // next answers to questions (No when empty)
    std::optional<long long> pick_answer;  // what the picker returns
    std::vector<std::pair<QString, QString>> questions, informations;
    std::vector<std::vector<app::SessionPrompts::Entry>> picks;
    // What happens elsewhere while a question or the picker is open.
    std::function<void()> while_open;

    bool answer(const QString& title, const QString& text) {
        questions.emplace_back(title, text);
        if (while_open) while_open();
        if (answers.empty()) return false;
        const bool next = answers.front();
        answers.pop_front();
        return next;
    }
    void inform(const QString& title, const QString& text) { informations.emplace_back(title, text); }
    std::optional<long long> pick(std::vector<app::SessionPrompts::Entry> entries) {
        picks.push_back(std::move(entries));
        if (while_open) while_open();
        return pick_answer;
    }

    app::SessionPrompts prompts() {
        app::SessionPrompts prompts;
        prompts.ask = [this](const QString& title, const QString& text) { return answer(title, text); };
        prompts.inform = [this](const QString& title, const QString& text) { inform(title, text); };
        prompts.pick = [this](const QString&, std::vector<app::SessionPrompts::Entry> entries) {
            return pick(std::move(entries));
        };
        return prompts;
    }
};

// The application object the session's queued signals and timers need, made once per process.
inline void ensure_core_application() {
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// The sample release served once per suite; a fresh client data service per test.
class ReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = new release::sample::ReleaseFiles(sample_release());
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
    void TearDown() override { service_->set_files(*files_); }  // undo a test's damage to the release

    const core::BootstrapRecord& bootstrap() const { return *core_->bootstrap(); }
    // The n-th best champion of the release (it has data of every kind).
    long long champion(std::size_t n = 0) const { return bootstrap().champions.at(n).champion_id; }
    // The first `count` augments of the current patch.
    std::vector<long long> current_augments(std::size_t count) const {
        std::vector<long long> ids;
        for (const auto& [id, record] : core_->current_patch_augments()) {
            if (ids.size() == count) break;
            ids.push_back(id);
        }
        return ids;
    }
    // Waits until the hero's data file arrived from the fetcher and the session is ranked (or
    // says why not); false when it never did.
    static bool settled(const app::SessionController& controller) {
        return QTest::qWaitFor([&] { return !controller.recommendations_loading(); }, 20000);
    }
    static std::string champion_file(long long id) {
        return "releases/sample-20251215/champions/" + std::to_string(id) + ".json.gz";
    }

    static inline release::sample::ReleaseFiles* files_ = nullptr;
    static inline DataServiceDouble* service_ = nullptr;
    std::shared_ptr<core::VelmoClientApp> core_;
};

}  // namespace lanzhou::testing
