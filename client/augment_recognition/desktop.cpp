#include "augment_recognition/desktop.h"

#include "common/text.h"

namespace lanzhou::recognition {

bool is_game_window_title(std::string_view title) {
    // The searched words are ASCII, so lower-casing ASCII letters is enough.
    const std::string lower = ascii_lower(title);
    return lower.find("league of legends") != std::string::npos && lower.find("client") != std::string::npos;
}

std::optional<Rect> choose_game_window(const std::vector<WindowCandidate>& windows) {
    std::optional<Rect> best;
    long long best_area = -1;
    for (const auto& window : windows) {
        if (window.title.empty() || !is_game_window_title(window.title)) continue;
        const Rect& r = window.client;
        if (r.width < GAME_WINDOW_MIN_WIDTH || r.height < GAME_WINDOW_MIN_HEIGHT) continue;
        const long long area = static_cast<long long>(r.width) * r.height;
        if (area > best_area) {  // strictly larger: the first wins on equal areas
            best = r;
            best_area = area;
        }
    }
    return best;
}

}  // namespace lanzhou::recognition
