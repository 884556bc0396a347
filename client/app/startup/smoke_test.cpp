/*
 * Builds the client data service, opens the main window on it and steers its session into a fixed
 * sample state, then lets one timer save the optional picture, print the result and close the
 * window. The sample is built in three successive loads, since the chosen augment and the offer
 * are each taken from the ranking left by the load before. A failure ahead of the event loop
 * returns 2 at once, while one inside the timer is kept in a local status that outranks the
 * loop's.
 */
#include "app/startup/smoke_test.h"

#include "app/startup/startup.h"
#include "app/widgets/main_window.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <iostream>

namespace lanzhou::app {

namespace {

constexpr int PREVIEW_DELAY_MS = 5000;  // long enough for the pictures to arrive
constexpr int PLAIN_DELAY_MS = 350;
const std::vector<long long> SAMPLE_BENCH{67, 14, 876, 875};

int fail(const std::string& message) {
    std::cerr << message << std::endl;
    return 2;
}

// Puts the session into the sample state (the third champion, one augment chosen, the three
// next best offered); the reason when the release is too small for it.
std::optional<std::string> show_sample_state(core::VelmoClientApp& core, SessionController& controller) {
    const auto& champions = controller.bootstrap().champions;
    if (champions.size() < 3)
        return "冒烟测试失败：发布数据只有 " + std::to_string(champions.size()) + " 个英雄，至少需要 3 个";
    Session sample;
    sample.hero_id = champions[2].champion_id;
    try {
        // The normal run fetches it on a worker; the check needs it before the first picture.
        core.engine().fetch_champion_file(*sample.hero_id);
    } catch (const std::exception& error) {
        return std::string("冒烟测试失败：无法下载英雄数据文件：") + error.what();
    }
    sample.hero_confirmed = true;
    sample.bench_ids = SAMPLE_BENCH;
    controller.load(sample);
    // Read again after the second load, so this has to refer to the controller's live session and
    // not to a copy.
    const Session& session = controller.session();
    if (session.current_ranking.empty())
        return "冒烟测试失败：英雄 " + std::to_string(*session.hero_id) + " 没有海克斯候选";
    // Chosen before the offer is filled: slots 0 to 2 take the first three candidates of the
    // ranking that the next load leaves.
    sample.selected_augments = {session.current_ranking.candidates().front().augment_id};
    controller.load(sample);
    const auto& candidates = session.current_ranking.candidates();
    if (candidates.size() < 3)
        return "冒烟测试失败：选择一个海克斯后只剩 " + std::to_string(candidates.size()) + " 个候选，至少需要 3 个";
    for (int slot = 0; slot < 3; ++slot) sample.offer_ids[slot] = candidates[slot].augment_id;
    sample.offer_visible = true;
    controller.load(sample);
    return std::nullopt;
}

}  // namespace

int run_smoke_test(const Options& options) {
    std::shared_ptr<core::VelmoClientApp> core;
    try {
        core = std::make_shared<core::VelmoClientApp>(options.data_url.toStdString(), options.request_timeout);
        core->bootstrap();
    } catch (const std::exception& error) {
        return fail(std::string("无法加载服务器发布数据：\n") + error.what());
    }

    // With the three flags false the window follows neither the League client nor the screen, so
    // live data cannot replace the sample state.
    MainWindow window(core, WindowOptions{options.ocr_model, options.ocr_config, false, false, false});
    window.show();
    if (auto problem = show_sample_state(*core, window.controller())) {
        window.close();
        return fail(*problem);
    }

    int status = 0;
    const std::optional<QString> screenshot =
        options.screenshot ? std::optional(QDir::current().absoluteFilePath(*options.screenshot)) : std::nullopt;
    // The lambda can capture locals by reference because it only runs inside exec() below, before
    // this function returns.
    QTimer::singleShot(screenshot ? PREVIEW_DELAY_MS : PLAIN_DELAY_MS, &window, [&] {
        try {
            if (screenshot) window.save_preview(*screenshot);
            std::cout << "Qt6 compact smoke test: OK" << std::endl;
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
            status = 2;
        }
        window.close();
    });
    const int loop_status = QApplication::exec();
    return status != 0 ? status : loop_status;
}

}  // namespace lanzhou::app
