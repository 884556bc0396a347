#pragma once
// Numeric and labelling helpers shared by the three rankings.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::release {

inline constexpr double LOGIT_CLAMP_LOW = 1e-09;
inline constexpr double LOGIT_CLAMP_HIGH = 0.999999999;
// Two estimates are "close" when they differ by at most this many combined standard deviations.
inline constexpr double CLOSE_TO_BEST_Z = 1.96;

// ln(p / (1 - p)) with p clamped to [1e-09, 0.999999999].
double logit(double probability);
// 1 / (1 + e^-x), written so that neither sign overflows.
double logistic(double x);

// "none" 0, "low" 1, "medium" 2, "high" 3; any other label 0.
int confidence_order(std::string_view label);
// The first label of lowest order; "none" for an empty list.
std::string weakest_confidence(const std::vector<std::string>& labels);

// `value` rounded to `places` decimals, half to even on the exact binary value.
double round_places(double value, int places);

inline double sd_or_zero(const std::optional<double>& sd) { return sd.value_or(0.0); }
inline double sd_or_zero(double sd) { return sd; }

inline bool within_noise(double best, double best_sd, double value, double sd) {
    return best - value <= CLOSE_TO_BEST_Z * std::sqrt(best_sd * best_sd + sd * sd);
}

// Close to best for a list sorted best first. The best entry is the first whose
// `score_of(entry)` is set; an entry is close when `value_of(entry)` is set and lies within
// 1.96 combined standard deviations (`posterior_sd`, absent counting as 0) of the best's.
template <typename Entry, typename ValueOf, typename ScoreOf>
void mark_close_to_best(std::vector<Entry>& entries, ValueOf value_of, ScoreOf score_of) {
    const Entry* best = nullptr;
    for (const auto& entry : entries) {
        if (score_of(entry)) {
            best = &entry;
            break;
        }
    }
    std::optional<double> best_value = best ? std::optional<double>(value_of(*best)) : std::nullopt;
    double best_sd = best ? sd_or_zero(best->posterior_sd) : 0.0;
    for (auto& entry : entries) {
        entry.close_to_best = false;
        std::optional<double> value = value_of(entry);
        if (best && best_value && value) {
            entry.close_to_best = within_noise(*best_value, best_sd, *value, sd_or_zero(entry.posterior_sd));
        }
    }
}

}  // namespace lanzhou::release
