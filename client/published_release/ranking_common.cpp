#include "published_release/ranking_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lanzhou::release {

double logit(double probability) {
    double p = std::clamp(probability, LOGIT_CLAMP_LOW, LOGIT_CLAMP_HIGH);
    return std::log(p / (1.0 - p));
}

double logistic(double x) {
    if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
    double e = std::exp(x);
    return e / (1.0 + e);
}

int confidence_order(std::string_view label) {
    if (label == "low") return 1;
    if (label == "medium") return 2;
    if (label == "high") return 3;
    return 0;
}

std::string weakest_confidence(const std::vector<std::string>& labels) {
    if (labels.empty()) return "none";
    const std::string* weakest = &labels.front();
    for (const auto& label : labels) {
        if (confidence_order(label) < confidence_order(*weakest)) weakest = &label;
    }
    return *weakest;
}

double round_places(double value, int places) {
    if (!std::isfinite(value)) return value;
    if (places == 8 && std::fabs(value) < 1e7) {
        // Fast path: k / 1e8 is exactly what strtod makes of the decimal, and round() picks the
        // right k unless the scaled value lies too near a half for its own rounding error.
        double scaled = value * 1e8;
        double fraction = scaled - std::floor(scaled);
        if (std::fabs(fraction - 0.5) > 1e-6) return std::round(scaled) / 1e8;
    }
    // printf rounds the exact binary value correctly, which is what decimal rounding means here.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return std::strtod(text, nullptr);
}

}  // namespace lanzhou::release
