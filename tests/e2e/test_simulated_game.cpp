// A whole game on the test display, with nothing of the assistant faked: the main window as
// the normal run builds it, both monitors, the overlays, the real OCR model and the sample
// release from the data service double. Only the outside parties are doubles speaking their
// real protocols: the League client (found through its lockfile), the game's live client data
// API, and the game's window, which shows generated frames. The player's pointer and Escape
// key go through the X server (XTest).
//
// The latencies of the rounds are printed, never asserted. By hand, LANZHOU_E2E_MEASURE=N
// (seconds) also measures the assistant's CPU use while the game shows a fight and while the
// monitors are paused, and the process's resident memory with the OCR model loaded.
#include "app/monitors/augment_monitor.h"
#include "app/overlays/overlay_geometry.h"
#include "app/overlays/overlays.h"
#include "app/widgets/app_style.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/main_window.h"
#include "augment_recognition/layout.h"
#include "augment_recognition/recognizer.h"
#include "augment_recognition/screen_capture.h"
#include "common/app_paths.h"
#include "core/client_app.h"
#include "core/game_phase.h"
#include "support/augment_screen.h"
#include "support/data_service_double.h"
#include "support/league_client_double.h"
#include "support/sample_release_cache.h"
#include "support/skip.h"
#include "support/temp_dir.h"
#include "support/x11_game_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lanzhou::testing {
namespace {

using recognition::Rect;
using Clock = std::chrono::steady_clock;

constexpr int BOUND_MS = 30000;  // generous: two cores shared with other tests
const Rect GAME_AREA{260, 150, 1600, 900};
constexpr const char* GAME_TITLE = "League of Legends (TM) Client";
constexpr const char* PLAYER = "岚舟#CN1";

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_simulated_game";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QStandardPaths::setTestModeEnabled(true);
        auto* created = new QApplication(argc, argv);
        created->setStyleSheet(app::APP_STYLE);
        return created;
    }();
    return *application;
}

// When the monitor's signals left its thread (direct connections), for the latencies.
struct SignalTimes {
    std::mutex mutex;
    std::vector<Clock::time_point> offers, choices;

    void listen_to(app::AugmentMonitor* monitor) {
        QObject::connect(
            monitor, &app::AugmentMonitor::offer_ready, monitor, [this] { note(offers); }, Qt::DirectConnection);
        QObject::connect(
            monitor, &app::AugmentMonitor::choice_ready, monitor, [this] { note(choices); }, Qt::DirectConnection);
    }
    void note(std::vector<Clock::time_point>& times) {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
    }
    std::optional<Clock::time_point> last_offer() {
        std::lock_guard lock(mutex);
        return offers.empty() ? std::nullopt : std::optional(offers.back());
    }
    std::optional<Clock::time_point> last_choice() {
        std::lock_guard lock(mutex);
        return choices.empty() ? std::nullopt : std::optional(choices.back());
    }
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// CPU ticks used so far by the assistant's threads: the interface thread, the monitors and
// Qt's own, but not the doubles' server threads (they keep the test program's name).
long assistant_ticks() {
    const std::string pid = std::to_string(getpid());
    long ticks = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm_file(task.path() / "comm");
        std::string comm;
        std::getline(comm_file, comm);
        if (task.path().filename() != pid && comm.rfind("test_simulated", 0) == 0) continue;
        std::ifstream stat_file(task.path() / "stat");
        std::string stat;
        std::getline(stat_file, stat);
        // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long user = 0, system = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) user = std::stol(field);
            if (index == 15) system = std::stol(field);
        }
        ticks += user + system;
    }
    return ticks;
}

// The share of one core the assistant's threads use over the measuring time, with the event
// loop blocked in its wait as in a real run; nothing when no measuring time is asked for.
std::optional<double> measured_cpu_share() {
    const char* asked = std::getenv("LANZHOU_E2E_MEASURE");
    if (!asked) return std::nullopt;
    const long before_ticks = assistant_ticks();
    const auto before = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::atof(asked) * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu =
        static_cast<double>(assistant_ticks() - before_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return cpu / seconds_between(before, Clock::now());
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// With LANZHOU_TEST_PICTURES set, saves the whole screen there, to be looked at.
void save_screen(const std::string& name) {
    const char* folder = std::getenv("LANZHOU_TEST_PICTURES");
    if (!folder || !*folder) return;
    QTest::qWait(300);  // the overlay's last repaint
    auto grabber = recognition::create_screen_grabber(false);
    cv::Mat bgr;
    cv::cvtColor(lanzhou::recognition::bgra_mat(grabber->grab(grabber->primary_monitor())), bgr, cv::COLOR_BGRA2BGR);
    cv::imwrite((std::filesystem::path(folder) / (name + ".png")).string(), bgr);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The longest time the interface thread's event loop went without running a 5 ms timer,
// less those 5 ms: how long the window could not answer.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    double longest_ms() const {
        return std::max(0.0, std::chrono::duration<double, std::milli>(longest_).count() - 5.0);
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

class SimulatedGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = new release::sample::ReleaseFiles(sample_release());
        service_ = new DataServiceDouble(*files_);
    }
    static void TearDownTestSuite() {
        delete service_;
        delete files_;
    }

    void SetUp() override {
        if (!std::getenv("DISPLAY")) LANZHOU_SKIP("no X display");
        ASSERT_TRUE(std::filesystem::exists(lanzhou::local_ocr_model_path()))
            << "the OCR model is missing (run the set-up)";
        app();
        core_ = std::make_shared<core::VelmoClientApp>(service_->base_url(), 5.0);
        qputenv("LCU_LOCKFILE", QString::fromStdString(league_.write_lockfile(home_.path()).string()).toUtf8());
        // The pointer starts on no card.
        move_pointer(5, 1070);
    }

    void TearDown() override {
        press_escape(false);  // never left held for the next test
        qunsetenv("LCU_LOCKFILE");
    }

    // The main window as the normal run builds it, with the questions answered Yes and the
    // live client data API on the double's port.
    std::unique_ptr<app::MainWindow> make_window() {
        app::WindowSeams seams = app::WindowSeams::real();
        seams.ask = [this](QWidget*, const QString& title, const QString& text) {
            questions_.push_back(title + "|" + text);
            return true;
        };
        seams.pick = [this](QWidget*, const QString& title, std::vector<app::WindowSeams::Entry>) {
            picks_.push_back(title);
            return pick_answer_;
        };
        core::RuntimeStateOptions options;
        options.live_client_port = game_data_.port();
        seams.runtime_options = options;
        app::WindowOptions window_options;
        window_options.ocr_model = QString::fromStdString(lanzhou::local_ocr_model_path().string());
        window_options.ocr_config = QString::fromStdString(lanzhou::default_ocr_config_path().string());
        return std::make_unique<app::MainWindow>(core_, window_options, std::move(seams));
    }

    // Current-patch augments of the release as the generator draws them, with the names the
    // game shows (records whose screen name differs are left out, for a plain match).
    std::vector<SampleAugment> offerable_augments() const {
        std::vector<SampleAugment> found;
        for (const auto& [id, record] : core_->current_patch_augments()) {
            if (record->data.contains("nameTRA")) continue;
            found.push_back({id, record->name, record->data.value("rarity", std::string("kSilver"))});
        }
        return found;
    }

    static cv::Mat augment_screen(const std::array<SampleAugment, 3>& cards, std::uint32_t seed) {
        AugmentScreenPlan plan;
        plan.width = GAME_AREA.width;
        plan.height = GAME_AREA.height;
        plan.cards = cards;
        plan.seed = seed;
        return render_augment_screen(plan);
    }
    static cv::Mat scene(std::uint32_t seed) { return render_game_scene(GAME_AREA.width, GAME_AREA.height, seed); }

    // A card's rectangle on the screen.
    static Rect card_on_screen(int slot) {
        const auto layout = recognition::create_card_layout(GAME_AREA.width, GAME_AREA.height);
        Rect card = layout.card_rects.at(static_cast<std::size_t>(slot));
        card.left += GAME_AREA.left;
        card.top += GAME_AREA.top;
        return card;
    }

    static std::vector<long long> ids_of(const std::array<SampleAugment, 3>& cards) {
        return {cards[0].id, cards[1].id, cards[2].id};
    }
    static std::vector<long long> offer_of(const app::MainWindow& window) {
        std::vector<long long> ids;
        for (const auto& id : window.controller().session().offer_ids) ids.push_back(id.value_or(0));
        return ids;
    }

    // The ranked augments and the recommended items, by id.
    static std::vector<long long> advice(app::MainWindow& window) {
        std::vector<long long> ids;
        for (const auto& candidate : window.controller().session().current_ranking.candidates())
            ids.push_back(candidate.augment_id);
        ids.push_back(-1);
        for (const auto& item : window.controller().recommended_items().items) ids.push_back(item.id);
        return ids;
    }

    // The offer overlay covers the game window and its tags stand over the three cards.
    static void expect_tags_over_the_cards(const app::MainWindow& window) {
        const app::OfferOverlay& overlay = *window.offer_overlay();
        ASSERT_TRUE(overlay.isVisible());
        EXPECT_EQ(overlay.target(), std::optional(GAME_AREA));
        EXPECT_EQ(overlay.geometry(), QRect(GAME_AREA.left, GAME_AREA.top, GAME_AREA.width, GAME_AREA.height));
        const QFontMetricsF metrics(app::offer_tag_font(), &overlay);
        const auto tags = app::offer_tags(recognition::create_card_layout(GAME_AREA.width, GAME_AREA.height),
                                          app::overlay_scale(QSizeF(overlay.size()), GAME_AREA), overlay.slot_tags(),
                                          [&](const QString& text) { return metrics.horizontalAdvance(text); });
        ASSERT_EQ(tags.size(), 3u);
        for (const auto& tag : tags) {
            const Rect card = card_on_screen(tag.slot);
            const QRectF on_screen = tag.rect.translated(overlay.geometry().topLeft());
            EXPECT_NEAR(on_screen.center().x(), card.left + card.width / 2.0, 1.0) << "slot " << tag.slot;
            EXPECT_NEAR(on_screen.bottom(), card.top - app::OFFER_TAG_GAP, 1.0) << "slot " << tag.slot;
        }
    }

    static inline release::sample::ReleaseFiles* files_ = nullptr;
    static inline DataServiceDouble* service_ = nullptr;
    TempDir home_;
    LeagueClientDouble league_;
    LiveClientDataDouble game_data_;
    std::shared_ptr<core::VelmoClientApp> core_;
    std::vector<QString> questions_;
    std::vector<QString> picks_;
    std::optional<long long> pick_answer_;  // what the picker answers
};

TEST_F(SimulatedGame, OffersChoicesRerollAndRollbackFollowTheScreenByThemselves) {
    // Champion select: a hero, one bench champion, one pickable champion.
    const auto& ranked = core_->bootstrap()->champions;
    const long long hero = ranked.at(0).champion_id, pickable = ranked.at(1).champion_id,
                    bench = ranked.at(2).champion_id;
    league_.set_phase(core::phase_text(core::GamePhase::ChampSelect));
    league_.set_json("/lol-champ-select/v1/session", {{"localPlayerCellId", 1},
                                                      {"myTeam", {{{"cellId", 1}, {"championId", hero}}}},
                                                      {"benchChampions", {{{"championId", bench}}}}});
    league_.set_json("/lol-champ-select/v1/pickable-champion-ids", {pickable});

    auto window = make_window();
    window->show();
    SignalTimes times;
    ASSERT_NE(window->ocr_worker(), nullptr);
    times.listen_to(window->ocr_worker());
    // The monitor's statuses as this thread receives them: a QSignalSpy on the monitor would
    // append on the monitor's thread while this one reads, without a lock.
    std::vector<std::pair<QString, QString>> statuses;
    QObject::connect(
        window->ocr_worker(), &app::AugmentMonitor::status_ready, window.get(),
        [&statuses](const app::RecognitionStatus& status) { statuses.emplace_back(status.label(), status.detail); },
        Qt::QueuedConnection);
    QSignalSpy resets(&window->controller(), &app::SessionController::session_reset);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->controller().session().session_active && window->controller().session().hero_id == hero; },
        BOUND_MS));
    EXPECT_EQ(window->controller().session().bench_ids, std::vector<long long>{bench});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->ocr_pill()->text() == "OCR 待机"; }, BOUND_MS));

    // The game starts: its window shows a fight; the live client data names the champion.
    X11GameWindow game(GAME_TITLE, GAME_AREA);
    game.present(scene(1));
    const auto* champion = core_->champions().find(hero);
    ASSERT_NE(champion, nullptr);
    game_data_.set_active_player(PLAYER);
    game_data_.set_players(
        {{{"riotId", PLAYER},
          {"rawChampionName", "game_character_displayname_" + champion->data.value("alias", std::string())}}});
    league_.set_json("/lol-champ-select/v1/current-champion", hero);
    league_.set_phase(core::phase_text(core::GamePhase::InProgress));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->controller().session().hero_confirmed; }, BOUND_MS));
    EXPECT_EQ(window->controller().session().hero_id, hero);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ocr_pill()->text() == "OCR 扫描中"; }, BOUND_MS));

    const auto pool = offerable_augments();
    ASSERT_GE(pool.size(), 20u);
    std::size_t next_augment = 0;
    auto draw = [&]() -> std::array<SampleAugment, 3> {
        std::array<SampleAugment, 3> cards{pool[next_augment], pool[next_augment + 5], pool[next_augment + 11]};
        next_augment += 17;
        return cards;
    };
    std::vector<double> offer_latencies, choice_latencies;

    // Shows an augment screen and waits until the window shows its offer.
    auto offer = [&](const std::array<SampleAugment, 3>& cards, std::uint32_t seed) {
        const auto before = times.last_offer();
        game.present(augment_screen(cards, seed));
        const auto shown = Clock::now();
        const bool arrived = QTest::qWaitFor([&] { return offer_of(*window) == ids_of(cards); }, BOUND_MS);
        EXPECT_TRUE(arrived) << "the offer on the screen was not read";
        if (!arrived) return false;
        if (const auto at = times.last_offer(); at && at != before)
            offer_latencies.push_back(seconds_between(shown, *at));
        EXPECT_TRUE(window->controller().session().offer_visible);
        expect_tags_over_the_cards(*window);
        return true;
    };
    // Rests the pointer on a card, then the cards vanish: that card is recorded.
    auto choose = [&](int slot, long long expected) {
        const Rect card = card_on_screen(slot);
        ASSERT_TRUE(move_pointer(card.left + card.width / 2, card.top + card.height / 2)) << "XTest is missing";
        QTest::qWait(700);  // at least one reading sees the pointer there
        const auto advice_before = advice(*window);
        const auto selected_before = window->controller().session().selected_augments.size();
        game.present(scene(static_cast<std::uint32_t>(expected)));
        const auto vanished = Clock::now();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->controller().session().selected_augments.size() > selected_before; }, BOUND_MS));
        if (const auto at = times.last_choice()) choice_latencies.push_back(seconds_between(vanished, *at));
        EXPECT_EQ(window->controller().session().selected_augments.back(), expected);
        EXPECT_EQ(window->ocr_pill()->text(), "OCR 已自动确认");
        EXPECT_FALSE(window->controller().session().offer_visible);
        EXPECT_FALSE(window->offer_overlay()->isVisible());
        EXPECT_NE(advice(*window), advice_before) << "the ranking and items follow the new augment";
        move_pointer(5, 1070);
    };

    // Round 1: the middle card.
    {
        SCOPED_TRACE("round 1");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 11));
        save_screen("simulated_game_offer");
        choose(1, cards[1].id);
    }
    // Round 2: a reroll changes the right card before the left one is taken.
    {
        SCOPED_TRACE("round 2, with a reroll");
        auto cards = draw();
        ASSERT_TRUE(offer(cards, 12));
        cards[2] = pool[next_augment++];
        ASSERT_TRUE(offer(cards, 13));
        choose(0, cards[0].id);
    }
    // A reroll whose new card is taken before its reading is confirmed: the card rerolled
    // away is never recorded. (Should the new card be confirmed first after all, it is the
    // one recorded.)
    {
        SCOPED_TRACE("round 2b, a rerolled card taken at once");
        auto cards = draw();
        ASSERT_TRUE(offer(cards, 21));
        const long long rerolled_away = cards[1].id;
        const Rect card = card_on_screen(1);
        ASSERT_TRUE(move_pointer(card.left + card.width / 2, card.top + card.height / 2));
        QTest::qWait(700);
        cards[1] = pool[next_augment++];
        const auto first_reading = statuses.size();
        game.present(augment_screen(cards, 22));
        // One confident reading of the new card, then the cards go before a second one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto i = first_reading; i < statuses.size(); ++i)
                    if (statuses[i].first == "复核中") return true;
                return offer_of(*window) == ids_of(cards);
            },
            BOUND_MS));
        game.present(scene(22));
        const auto selected = window->controller().session().selected_augments;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window->ocr_pill()->toolTip().startsWith("所选卡片刷新后未能确认") ||
                       window->controller().session().selected_augments.size() > selected.size();
            },
            BOUND_MS));
        const auto& now = window->controller().session().selected_augments;
        EXPECT_EQ(std::count(now.begin(), now.end(), rerolled_away), 0) << "the card rerolled away was recorded";
        if (now.size() == selected.size()) {
            // Nothing recorded: the tags leave with the cards; the warning stands in the warn
            // colour, the slot taken shows as unknown, and a click on it opens the picker.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->offer_overlay()->isVisible(); }, BOUND_MS));
            EXPECT_TRUE(window->controller().session().offer_visible);
            EXPECT_EQ(window->controller().session().unconfirmed_slot, 1);
            QTest::qWait(5000);
            EXPECT_EQ(window->ocr_pill()->text(), "OCR 待补录");
            EXPECT_EQ(window->ocr_pill()->property("pillState"), "warn");
            EXPECT_TRUE(window->ocr_pill()->toolTip().startsWith("所选卡片刷新后未能确认"));
            app::ImageTile* unknown = nullptr;
            for (auto* candidate : window->findChildren<app::ImageTile*>())
                if (candidate->isVisible() && candidate->property("slotRole").toString() == "offer" &&
                    candidate->fallback() == "?")
                    unknown = candidate;
            ASSERT_NE(unknown, nullptr) << "the slot taken does not show as unknown";
            pick_answer_ = cards[1].id;
            QTest::mouseClick(unknown, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return window->controller().session().selected_augments.size() > selected.size(); }, BOUND_MS));
            EXPECT_EQ(picks_.size(), 1u);
            EXPECT_EQ(window->controller().session().selected_augments.back(), cards[1].id);
            EXPECT_FALSE(window->controller().session().unconfirmed_slot);
        } else {
            EXPECT_EQ(now.back(), cards[1].id);
        }
        move_pointer(5, 1070);
    }
    // Round 3: the pointer rests on no card when they vanish: nothing is recorded, the tags
    // leave the game's screen, and the row keeps the offer.
    {
        SCOPED_TRACE("round 3, no card under the pointer");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 14));
        const auto selected = window->controller().session().selected_augments;
        game.present(scene(3));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->offer_overlay()->isVisible(); }, BOUND_MS));
        EXPECT_TRUE(window->controller().session().offer_visible);
        EXPECT_EQ(offer_of(*window), ids_of(cards));
        QTest::qWait(1500);
        EXPECT_EQ(window->controller().session().selected_augments, selected);
    }
    const auto cpu_with_offer = measured_cpu_share();  // the fight, an offer standing in the row
    // The cards leave the screen for more than two passes and come back: the tags return with
    // them, and a card taken then is recorded. The offer of round 3 is left unconfirmed.
    {
        SCOPED_TRACE("round 3b, the cards flicker away and back");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 18));
        game.present(scene(18));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->offer_overlay()->isVisible(); }, BOUND_MS));
        game.present(augment_screen(cards, 18));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->offer_overlay()->isVisible(); }, BOUND_MS));
        choose(0, cards[0].id);
    }
    // A card reads as another for a moment (a misread while the pointer moves) among good
    // readings: the card taken is still recorded.
    {
        SCOPED_TRACE("round 3c, one card misread for a moment");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 19));
        auto glimpse = cards;
        glimpse[1] = pool[next_augment++];
        game.present(augment_screen(glimpse, 19));
        QTest::qWait(350);
        game.present(augment_screen(cards, 19));
        ASSERT_TRUE(QTest::qWaitFor([&] { return offer_of(*window) == ids_of(cards); }, BOUND_MS));
        choose(1, cards[1].id);
    }
    // The game switched to exclusive fullscreen: its window captures black. The pill says so in
    // the warn colour with what to do, and clears when frames come back.
    {
        SCOPED_TRACE("black frames");
        game.present(render_black_frame(GAME_AREA.width, GAME_AREA.height));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->ocr_pill()->text() == "OCR 画面全黑"; }, BOUND_MS));
        EXPECT_EQ(window->ocr_pill()->property("pillState"), "warn");
        EXPECT_TRUE(window->ocr_pill()->toolTip().contains("无边框或窗口模式")) << window->ocr_pill()->toolTip().toStdString();
        game.present(scene(20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->ocr_pill()->text() == "OCR 扫描中"; }, BOUND_MS));
    }
    // Round 4: the game window is minimised while the offer stands: the tags never stand
    // over the desktop, and come back over the cards with the game. Then the right card.
    {
        SCOPED_TRACE("round 4, minimised meanwhile");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 15));
        game.minimise();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->offer_overlay()->isVisible(); }, BOUND_MS));
        EXPECT_TRUE(window->controller().session().offer_visible);
        game.restore();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->offer_overlay()->isVisible(); }, BOUND_MS));
        expect_tags_over_the_cards(*window);
        choose(2, cards[2].id);
    }
    ASSERT_EQ(window->controller().session().selected_augments.size(), 6u);
    const auto cpu_in_game = measured_cpu_share();  // the fight on the screen, no cards

    // The player rolls the second round back from the slot row.
    {
        SCOPED_TRACE("rollback");
        const long long second = window->controller().session().selected_augments[1];
        QTest::qWait(200);  // the rebuilt row is shown by the event loop
        app::ImageTile* tile = nullptr;
        for (auto* candidate : window->findChildren<app::ImageTile*>())
            if (candidate->isVisible() && candidate->property("augmentId").toLongLong() == second &&
                candidate->property("slotRole").toString() == "augment")
                tile = candidate;
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->controller().session().selected_augments.size() == 1u; }, BOUND_MS));
        EXPECT_EQ(questions_.size(), 1u);
    }

    // The League client starts failing mid-game: the window says so, recognition pauses and
    // the shown offer goes; the picks stay, and the game goes on once the client answers.
    {
        SCOPED_TRACE("League client failing");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 17));
        league_.set_json("/lol-gameflow/v1/gameflow-phase", {{"message", "internal error"}}, 500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->phase_pill()->text() == "LCU 未连接"; }, BOUND_MS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->ocr_pill()->text() == "OCR 待机"; }, BOUND_MS));
        EXPECT_FALSE(window->controller().session().offer_visible);
        EXPECT_FALSE(window->offer_overlay()->isVisible());
        EXPECT_EQ(window->controller().session().selected_augments.size(), 1u);
        league_.set_phase(core::phase_text(core::GamePhase::InProgress));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->phase_pill()->text() == "游戏中"; }, BOUND_MS));
        EXPECT_EQ(window->controller().session().hero_id, hero);
        EXPECT_EQ(window->controller().session().selected_augments.size(), 1u);
        game.present(scene(17));
    }

    // The game ends, then the lobby: the overlay hides, the session resets, the monitor pauses.
    auto paused_announcements = [&statuses] {
        return std::count_if(statuses.begin(), statuses.end(),
                             [](const auto& status) { return status.second == "不在对局中，屏幕识别已暂停"; });
    };
    const auto paused_before = paused_announcements();
    {
        SCOPED_TRACE("end of game");
        const auto cards = draw();
        ASSERT_TRUE(offer(cards, 16));
        league_.set_phase(core::phase_text(core::GamePhase::EndOfGame));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->offer_overlay()->isVisible(); }, BOUND_MS));
        league_.set_phase(core::phase_text(core::GamePhase::Lobby));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->controller().session().session_active; }, BOUND_MS));
        EXPECT_GE(resets.size(), 1);
        QTest::qWait(2500);  // several paused passes
        EXPECT_EQ(paused_announcements() - paused_before, 1) << "the pause is announced once";
    }
    const auto cpu_paused = measured_cpu_share();

    if (cpu_in_game && cpu_with_offer && cpu_paused)
        std::printf(
            "[measured] CPU %.2f %% of a core during the fight, %.2f %% during the fight with an offer "
            "standing, %.2f %% paused; resident memory %ld MiB\n",
            *cpu_in_game * 100, *cpu_with_offer * 100, *cpu_paused * 100, resident_kib() / 1024);

    std::printf(
        "[measured] offer latency median %.3f s over %zu offers; choice latency median %.3f s over %zu choices\n",
        median(offer_latencies), offer_latencies.size(), median(choice_latencies), choice_latencies.size());
    window->close();
}

// The window keeps answering while the data service is slow: the champion's data file is
// fetched off the interface thread, the window says it is loading, and a failed fetch is
// tried again with the next snapshot. The longest stalls of the event loop are printed.
TEST_F(SimulatedGame, TheWindowKeepsAnsweringWhileTheChampionFileTricklesOrNeverComes) {
    const auto& ranked = core_->bootstrap()->champions;
    const long long trickled = ranked.at(3).champion_id, unreachable = ranked.at(4).champion_id;
    const auto file = [](long long id) {
        return "releases/sample-20251215/champions/" + std::to_string(id) + ".json.gz";
    };
    // A few seconds for the whole file, a byte at a time.
    const auto size = static_cast<long long>(files_->at(file(trickled)).size());
    service_->trickle(file(trickled), std::chrono::microseconds(3'000'000 / std::max(1LL, size)));
    service_->delay(file(unreachable), std::chrono::milliseconds(6000));  // past the 5 s request timeout
    const auto champion_named = [&](long long id) {
        const auto* champion = core_->champions().find(id);
        game_data_.set_players(
            {{{"riotId", PLAYER},
              {"rawChampionName", "game_character_displayname_" + champion->data.value("alias", std::string())}}});
        league_.set_json("/lol-champ-select/v1/current-champion", id);
    };
    game_data_.set_active_player(PLAYER);
    champion_named(trickled);
    league_.set_phase(core::phase_text(core::GamePhase::InProgress));
    X11GameWindow game(GAME_TITLE, GAME_AREA);
    game.present(scene(5));

    auto window = make_window();
    window->show();
    const auto& controller = window->controller();
    // The window's first painting and the monitors' start are not the network's doing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);
    std::optional<StallMeter> meter;
    meter.emplace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session().hero_id == trickled; }, BOUND_MS));
    EXPECT_TRUE(controller.recommendations_loading());
    // The pill says so once recognition has reported; until then (the model may still be
    // loading) it is left as it was.
    if (controller.recognition_status().text.isEmpty()) EXPECT_EQ(window->ocr_pill()->text(), "OCR");
    else EXPECT_TRUE(window->ocr_pill()->toolTip().contains("推荐数据下载中…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.session().current_ranking.empty(); }, BOUND_MS));
    const double trickling_stall = meter->longest_ms();

    champion_named(unreachable);
    meter.emplace();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session().hero_id == unreachable; }, BOUND_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.ranking_problem().isEmpty(); }, BOUND_MS));
    EXPECT_TRUE(window->ocr_pill()->toolTip().contains("推荐暂不可用："));
    const double unreachable_stall = meter->longest_ms();

    service_->heal(file(unreachable));  // the next snapshot tries again
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.session().current_ranking.empty(); }, BOUND_MS));
    EXPECT_TRUE(controller.ranking_problem().isEmpty());
    service_->heal(file(trickled));
    std::printf(
        "[measured] longest event-loop stall %.0f ms while the champion file trickled in, %.0f ms while it "
        "never came\n",
        trickling_stall, unreachable_stall);
    window->close();
}

// The OCR inspector over the real desktop: the primary monitor without a game window, the
// game window once there is one, and Escape pressed on the real keyboard.
TEST_F(SimulatedGame, TheInspectorFollowsTheGameWindowAndStopsOnEscape) {
    auto window = make_window();
    window->show();
    QSignalSpy reports(window->ocr_overlay(), &app::OcrFrameOverlay::target_changed);

    window->toggle_ocr_inspector();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).at(0).toString(), "主屏幕（未找到游戏窗口） · 1920×1080 · 屏幕坐标 (0, 0)");
    window->stop_ocr_inspector();

    X11GameWindow game(GAME_TITLE, GAME_AREA);
    game.present(scene(5));
    ASSERT_TRUE(press_escape(true)) << "XTest is missing";  // held while the inspector starts
    window->toggle_ocr_inspector();
    // The window search is cached for two seconds: the game window is reported at a later tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 2; }, BOUND_MS));
    EXPECT_EQ(reports.last().at(0).toString(), "League 游戏窗口 · 1600×900 · 屏幕坐标 (260, 150)");
    EXPECT_EQ(window->ocr_overlay()->geometry(), QRect(260, 150, 1600, 900));
    QTest::qWait(300);
    EXPECT_TRUE(window->ocr_overlay()->isVisible()) << "a key held at the start does not stop it";

    press_escape(false);
    QTest::qWait(300);
    press_escape(true);  // held longer than a poll
    QTest::qWait(300);
    press_escape(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->ocr_overlay()->isVisible(); }, BOUND_MS));
    window->close();
}

}  // namespace
}  // namespace lanzhou::testing
