#include "augment_recognition/layout.h"

#include "augment_recognition/layout_detail.h"
#include "common/json_document.h"
#include "common/lru_cache.h"
#include "common/text_paths.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace lanzhou::recognition {

namespace fs = std::filesystem;

namespace {

constexpr const char* REGION_KINDS[] = {"cards", "titles", "rerolls"};

LayoutProfile builtin_profile() {
    using J = LayoutProfile;
    J profile = J::object();
    profile["schema_version"] = 1;
    profile["name"] = "26.14-default";
    profile["viewport_mode"] = "centered_16_9";
    profile["regions"] = {
        {"cards", J::array({J::array({0.2281, 0.1785, 0.1664, 0.502}), J::array({0.4195, 0.1785, 0.1664, 0.502}),
                            J::array({0.6109, 0.1785, 0.1664, 0.502})})},
        {"titles", J::array({J::array({0.241412, 0.388, 0.139776, 0.04}), J::array({0.432812, 0.388, 0.139776, 0.04}),
                             J::array({0.624212, 0.388, 0.139776, 0.04})})},
        {"rerolls", J::array({J::array({0.295658, 0.688, 0.03561, 0.039}), J::array({0.487058, 0.688, 0.03561, 0.039}),
                              J::array({0.678458, 0.688, 0.03561, 0.039})})},
    };
    return profile;
}

// Nearest integer, an exact half to the even neighbour (the default rounding mode). Saturates
// at a quarter of the int range, so that sums of two results cannot overflow either.
int round_half_even(double value) {
    constexpr double LIMIT = std::numeric_limits<int>::max() / 4;
    const double rounded = std::nearbyint(value);
    return std::isnan(rounded) ? 0 : static_cast<int>(std::clamp(rounded, -LIMIT, LIMIT));
}

bool has_profile_shape(const LayoutProfile& document) {
    if (!document.is_object()) return false;
    auto regions = document.find("regions");
    if (regions == document.end() || !regions->is_object()) return false;
    for (const char* kind : REGION_KINDS) {
        auto entries = regions->find(kind);
        if (entries == regions->end() || !entries->is_array() || entries->size() != 3) return false;
    }
    return true;
}

SharedLayoutProfile parse_profile(const std::string& text) {
    // The parser rejects ill-formed UTF-8 as well as bad JSON.
    auto document = parse_json_document(text);
    if (!document || !has_profile_shape(*document)) return default_layout_profile();
    return std::make_shared<const LayoutProfile>(std::move(*document));
}

// The file's bytes, or nothing when it cannot be read or is larger than a profile can be.
std::optional<std::string> read_profile_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(MAX_LAYOUT_PROFILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) > MAX_LAYOUT_PROFILE_BYTES) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::array<Rect, 3> region_rects(const Rect& viewport, const LayoutProfile& regions, const char* kind) {
    const auto& entries = regions.at(kind);
    if (!entries.is_array() || entries.size() != 3) throw std::invalid_argument("每类 OCR 区域必须恰好包含三项");
    std::array<Rect, 3> rects;
    for (std::size_t i = 0; i < 3; ++i) rects[i] = detail::normalized_rect(viewport, entries[i]);
    return rects;
}

CardLayout layout_from(const Rect& viewport, const LayoutProfile& profile) {
    const auto& regions = profile.at("regions");
    return CardLayout{viewport, region_rects(viewport, regions, "cards"), region_rects(viewport, regions, "titles"),
                      region_rects(viewport, regions, "rerolls")};
}

}  // namespace

const SharedLayoutProfile& default_layout_profile() {
    static const SharedLayoutProfile profile = std::make_shared<const LayoutProfile>(builtin_profile());
    return profile;
}

SharedLayoutProfile detail::load_layout_profile_text(const std::string& text) {
    static std::mutex mutex;
    static LruCache<std::string, SharedLayoutProfile> memo(LAYOUT_PROFILE_MEMO_SIZE);
    {
        std::lock_guard lock(mutex);
        if (auto found = memo.get(text)) return *found;
    }
    // Parse outside the lock; two threads reading the same new content store equal results.
    SharedLayoutProfile profile = parse_profile(text);
    std::lock_guard lock(mutex);
    memo.put(text, profile);
    return profile;
}

SharedLayoutProfile load_layout_profile(const fs::path& path) {
    // Keyed by content, not by modification time: a time of one-second resolution (as on
    // some Windows builds) would hide a second save within that second. A profile is small
    // and read once per analysed frame.
    const auto text = read_profile_text(path);
    if (!text) return default_layout_profile();
    return detail::load_layout_profile_text(*text);
}

Rect centered_content_viewport(int width, int height, double target_ratio) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("截图尺寸必须为正数");
    const double actual = static_cast<double>(width) / height;
    if (std::abs(actual - target_ratio) <= 0.01 * std::max(std::abs(actual), std::abs(target_ratio)))
        return Rect{0, 0, width, height};
    if (actual > target_ratio) {
        const int viewport_width = round_half_even(height * target_ratio);
        return Rect{(width - viewport_width) / 2, 0, viewport_width, height};
    }
    const int viewport_height = round_half_even(width / target_ratio);
    return Rect{0, (height - viewport_height) / 2, width, viewport_height};
}

Rect detail::normalized_rect(const Rect& viewport, const nlohmann::ordered_json& values) {
    if (!values.is_array() || values.size() != 4) throw std::invalid_argument("OCR 区域必须是 [x, y, width, height]");
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!values[i].is_number()) throw std::invalid_argument("OCR 区域的值必须是数字");
        v[i] = values[i].get<double>();
        if (!plausible_region_value(v[i])) throw std::invalid_argument("OCR 区域的值超出范围");
    }
    const auto [x, y, w, h] = v;
    if (!(w > 0) || !(h > 0)) throw std::invalid_argument("OCR 区域宽高必须为正数");
    // The position is rounded as a whole: with an odd viewport origin, rounding only the
    // offset would send an exact half to the other neighbour.
    return Rect{round_half_even(viewport.left + viewport.width * x),
                round_half_even(viewport.top + viewport.height * y), std::max(1, round_half_even(viewport.width * w)),
                std::max(1, round_half_even(viewport.height * h))};
}

CardLayout create_card_layout(int width, int height, const LayoutProfile* profile) {
    const Rect viewport = centered_content_viewport(width, height);
    try {
        if (profile && !profile->empty()) return layout_from(viewport, *profile);
        return layout_from(viewport, *load_layout_profile());
    } catch (const std::exception&) {
        // Any unusable region: all three kinds come from the built-in profile.
        return layout_from(viewport, *default_layout_profile());
    }
}

cv::Mat crop_rect(const cv::Mat& image, const Rect& rect) {
    const int w = image.cols, h = image.rows;
    if (w <= 0 || h <= 0) throw std::invalid_argument("截图尺寸必须为正数");
    const int left = std::clamp(rect.left, 0, w - 1);
    const int top = std::clamp(rect.top, 0, h - 1);
    // 64-bit edges: a rectangle near INT_MAX must not wrap.
    const auto far_right = static_cast<long long>(rect.left) + rect.width;
    const auto far_bottom = static_cast<long long>(rect.top) + rect.height;
    const int right = std::max<long long>(left + 1, std::min<long long>(w, far_right));
    const int bottom = std::max<long long>(top + 1, std::min<long long>(h, far_bottom));
    return image(cv::Range(top, bottom), cv::Range(left, right));
}

}  // namespace lanzhou::recognition
