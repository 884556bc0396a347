// Writes synthetic frames as PNG files for a look by eye:
//   make_augment_screen OUTPUT_DIR [SEED]
// An offer at each tested resolution, every reroll style at 1920 x 1080, and the frames that
// are not the augment screen.
#include "support/augment_screen.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace lanzhou::testing;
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
        AugmentScreenSpec spec;
        spec.width = size[0];
        spec.height = size[1];
        spec.seed = seed;
        spec.cards = pick_offer(seed);
        std::cout << spec.cards[0].name << " | " << spec.cards[1].name << " | " << spec.cards[2].name << '\n';
        write("augment_" + std::to_string(size[0]) + "x" + std::to_string(size[1]), render_augment_screen(spec));
    }
    const std::pair<RerollStyle, const char*> styles[] = {
        {RerollStyle::Cyan, "cyan"}, {RerollStyle::Grey, "grey"}, {RerollStyle::Hidden, "hidden"}};
    for (const auto& [style, name] : styles) {
        AugmentScreenSpec spec;
        spec.seed = seed + 1;
        spec.cards = pick_offer(seed + 1);
        spec.reroll = style;
        write(std::string("augment_reroll_") + name, render_augment_screen(spec));
    }
    write("game_scene", render_game_scene(1920, 1080, seed));
    write("loading_screen", render_loading_screen(1920, 1080, seed));
    write("black", render_black_frame(1920, 1080));
    return 0;
}
