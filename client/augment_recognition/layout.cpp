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

SharedLayoutProfile read_profile_file(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) return default_layout_profile();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return default_layout_profile();
    // The parser rejects ill-formed UTF-8 as well as bad JSON.
    auto document = parse_json_document(text);
    if (!document || !has_profile_shape(*document)) return default_layout_profile();
    return std::make_shared<const LayoutProfile>(std::move(*document));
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

SharedLayoutProfile detail::load_layout_profile_version(const std::string& path, std::int64_t mtime_ns) {
    using Key = std::pair<std::string, std::int64_t>;
    static std::mutex mutex;
    static LruCache<Key, SharedLayoutProfile> memo(LAYOUT_PROFILE_MEMO_SIZE);

    Key key{path, mtime_ns};
    {
        std::lock_guard lock(mutex);
        if (auto found = memo.get(key)) return *found;
    }
    // Parse outside the lock; two threads reading the same new version store equal results.
    SharedLayoutProfile profile = read_profile_file(path);
    std::lock_guard lock(mutex);
    memo.put(key, profile);
    return profile;
}

SharedLayoutProfile load_layout_profile(const fs::path& path) {
    std::error_code ec;
    auto mtime = fs::last_write_time(path, ec);
    if (ec) return default_layout_profile();
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return default_layout_profile();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    return detail::load_layout_profile_version(utf8_from_path(resolved), static_cast<std::int64_t>(ns));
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
