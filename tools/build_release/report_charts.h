#pragma once
// The pictures of the builder's report, drawn with Qt's painter into PNG files of about 900 x 600
// pixels: the spread of champion win rates and how well predicted win rates match the observed.
// Text needs fonts, so a QGuiApplication must exist before either call (the "offscreen" platform
// will do); without one they throw instead of letting Qt abort.
//
//     write_win_rate_histogram(rates, out / "win_rates.png", "英雄胜率分布");

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lanzhou::builder {

// One calibration bin: players whose predicted win probability fell in the bin.
struct CalibrationBin {
    double predicted = 0;
    double observed = 0;
    long long players = 0;
};

// The marks' colours (0xRRGGBB). They are painted opaque and their insides unblended, so a reader
// of the PNG can find them by exact colour.
inline constexpr std::uint32_t HISTOGRAM_BAR_RGB = 0x4c78a8;
inline constexpr std::uint32_t CALIBRATION_POINT_RGB = 0x4c78a8;
inline constexpr std::uint32_t CALIBRATION_DIAGONAL_RGB = 0xd0605e;

// A histogram of champion win rates (one value in [0, 1] per champion; others are clamped, NaN and
// infinities left out) in bins 1 % wide over the data's range, at least 40 %-60 %, with the title
// and the count. Without values the picture says so. Throws std::runtime_error when the PNG cannot
// be written or there is no QGuiApplication.
void write_win_rate_histogram(const std::vector<double>& win_rates, const std::filesystem::path& png,
                              const std::string& title);

// Predicted (x) against observed (y) win rate on equal axes with the diagonal y = x, one point per
// bin whose area grows with its players (bins without players are left out). Same errors.
void write_calibration_plot(const std::vector<CalibrationBin>& bins, const std::filesystem::path& png,
                            const std::string& title);

}  // namespace lanzhou::builder
