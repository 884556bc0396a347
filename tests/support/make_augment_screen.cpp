// Writes synthetic frames as PNG files for a look by eye:
//   make_augment_screen OUTPUT_DIR [SEED [TITLE TITLE TITLE]]
// An offer at each tested resolution (with its three title crops, as OCR sees them), every
// reroll style at 1920 x 1080, and the frames that are not the augment screen.
//
// One frame of a given size for a driven game (the format follows the file's extension):
//   make_augment_screen --offer FILE WIDTH HEIGHT SEED TITLE TITLE TITLE
//   make_augment_screen --scene FILE WIDTH HEIGHT SEED
// --offer prints the three cards' rectangles in the frame, one "left top width height" a line.
#include "augment_recognition/layout.h"
#include "support/augment_screen.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// The --offer and --scene forms; the exit status.
int write_one_frame(int argc, char** argv) {
    using namespace lanzhou::testing;
    const std::string mode = argv[1];
    const bool offer = mode == "--offer";
    if ((offer && argc != 9) || (!offer && argc != 6) || (!offer && mode != "--scene")) {
        std::cerr << "usage: make_augment_screen --offer FILE WIDTH HEIGHT SEED TITLE TITLE TITLE\n"
                     "       make_augment_screen --scene FILE WIDTH HEIGHT SEED\n";
        return 2;
    }
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    if (width < 320 || height < 180) {
        std::cerr << "make_augment_screen: a frame of at least 320 x 180\n";
        return 2;
    }
    cv::Mat frame;
    if (offer) {
        AugmentScreenPlan plan;
        plan.width = width;
        plan.height = height;
        plan.seed = seed;
        plan.cards = pick_offer(seed);
        for (int i = 0; i < 3; ++i) plan.cards[i].name = argv[6 + i];
        frame = render_augment_screen(plan);
    } else {
        frame = render_game_scene(width, height, seed);
    }
    if (!cv::imwrite(argv[2], frame)) {
        std::cerr << "make_augment_screen: cannot write " << argv[2] << '\n';
        return 1;
    }
    if (offer) {
        const auto layout = lanzhou::recognition::create_card_layout(width, height,
                                                                     &lanzhou::recognition::DEFAULT_LAYOUT_PROFILE);
        for (const auto& card : layout.card_rects)
            std::cout << card.left << ' ' << card.top << ' ' << card.width << ' ' << card.height << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lanzhou::testing;
    if (argc >= 2 && std::string(argv[1]).rfind("--", 0) == 0) return write_one_frame(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: make_augment_screen OUTPUT_DIR [SEED]\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    std::filesystem::create_directories(out);
    auto write = [&](const std::string& name, const cv::Mat& frame) {
        const auto path = out / (name + ".png");
        cv::imwrite(path.string(), frame);
        std::cout << path.string() << '\n';
    };
    const int sizes[][2] = {{1920, 1080}, {2560, 1080}, {1366, 768}, {1680, 1050}, {3440, 1440}};
    for (const auto& size : sizes) {
        AugmentScreenPlan plan;
        plan.width = size[0];
        plan.height = size[1];
        plan.seed = seed;
        plan.cards = pick_offer(seed);
        if (argc >= 6)
            for (int i = 0; i < 3; ++i) plan.cards[i].name = argv[3 + i];
        std::cout << plan.cards[0].name << " | " << plan.cards[1].name << " | " << plan.cards[2].name << '\n';
        const std::string stem = "augment_" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
        const cv::Mat frame = render_augment_screen(plan);
        write(stem, frame);
        const auto layout = lanzhou::recognition::create_card_layout(plan.width, plan.height,
                                                                     &lanzhou::recognition::DEFAULT_LAYOUT_PROFILE);
        for (int i = 0; i < 3; ++i)
            write(stem + "_title" + std::to_string(i), lanzhou::recognition::crop_rect(frame, layout.title_rects[i]));
    }
    const std::pair<RerollStyle, const char*> styles[] = {
        {RerollStyle::Cyan, "cyan"}, {RerollStyle::Grey, "grey"}, {RerollStyle::Hidden, "hidden"}};
    for (const auto& [style, name] : styles) {
        AugmentScreenPlan plan;
        plan.seed = seed + 1;
        plan.cards = pick_offer(seed + 1);
        plan.reroll = style;
        write(std::string("augment_reroll_") + name, render_augment_screen(plan));
    }
    write("game_scene", render_game_scene(1920, 1080, seed));
    write("loading_screen", render_loading_screen(1920, 1080, seed));
    write("black", render_black_frame(1920, 1080));
    return 0;
}
