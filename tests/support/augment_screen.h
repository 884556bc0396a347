#pragma once
// Synthetic game frames for the recognition tests: the augment selection screen at the
// built-in layout for any frame size, and frames that are not the augment screen.

#include "published_release/catalogue.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lanzhou::testing {

// One augment of the sample catalogue.
struct SampleAugment {
    long long id = 0;
    std::string name;    // Chinese, 2 to 8 characters
    std::string rarity;  // "kSilver", "kGold" or "kPrismatic"
};

// About a hundred augment-like names; no name contains another.
const std::vector<SampleAugment>& sample_augments();
// The same as catalogue records (`data` holds id, name, nameTRA and rarity), ascending ids.
std::vector<release::AugmentInfo> sample_augment_catalogue();

enum class RerollStyle { Gold, Cyan, Grey, Hidden };

struct AugmentScreenPlan {
    int width = 1920;
    int height = 1080;
    std::array<SampleAugment, 3> cards;
    std::uint32_t seed = 1;
    RerollStyle reroll = RerollStyle::Gold;
};

// The selection screen: the dimmed game scene, a heading, three textured cards with bright
// titles, icons and descriptions, and reroll buttons under them. 8-bit blue, green, red.
cv::Mat render_augment_screen(const AugmentScreenPlan& plan);

// Three different augments of the sample catalogue chosen by `seed`.
std::array<SampleAugment, 3> pick_offer(std::uint32_t seed);

// Frames that are not the augment screen.
cv::Mat render_game_scene(int width, int height, std::uint32_t seed);      // a busy fight
cv::Mat render_loading_screen(int width, int height, std::uint32_t seed);  // portraits and a bar
cv::Mat render_black_frame(int width, int height);

}  // namespace lanzhou::testing
