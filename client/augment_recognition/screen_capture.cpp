#include "augment_recognition/screen_capture.h"

#include "common/thread_cancel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

namespace lanzhou::recognition {

// Grabbers by thread. A grabber lives until its thread ends, a grab on it fails, or the
// ScreenCapture goes away, whichever comes first.
struct ScreenCapture::GrabberTable {
    std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<ScreenGrabber>> by_thread;

    void drop(std::thread::id thread) {
        std::shared_ptr<ScreenGrabber> doomed;  // released outside the lock
        std::lock_guard lock(mutex);
        auto found = by_thread.find(thread);
        if (found == by_thread.end()) return;
        doomed = std::move(found->second);
        by_thread.erase(found);
    }
};

namespace {

// Drops this thread's grabbers from every table still alive when the thread ends.
template <typename Table>
struct ThreadExitCleaner {
    std::vector<std::weak_ptr<Table>> tables;
    ~ThreadExitCleaner() {
        for (auto& weak : tables)
            if (auto table = weak.lock()) table->drop(std::this_thread::get_id());
    }
    void remember(const std::shared_ptr<Table>& table) {
        std::erase_if(tables, [](const std::weak_ptr<Table>& weak) { return weak.expired(); });
        tables.push_back(table);
    }
};

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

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

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ScreenCapture::ScreenCapture() : ScreenCapture(Platform{}) {}

ScreenCapture::ScreenCapture(Platform platform)
    : platform_(std::move(platform)),
      cached_at_(-std::numeric_limits<double>::infinity()),
      grabbers_(std::make_shared<GrabberTable>()) {}

ScreenCapture::~ScreenCapture() = default;

std::optional<Rect> ScreenCapture::cached_game_window() {
    const double now = platform_.monotonic_clock();
    {
        std::lock_guard lock(cache_mutex_);
        if (now - cached_at_ < LEAGUE_RECT_CACHE_SECONDS) return cached_rect_;
    }
    // The walk over all windows runs without the lock; the later store wins.
    std::optional<Rect> found;
    try {
        found = platform_.find_game_window();
    } catch (...) {
        rethrow_thread_cancellation();
        found.reset();  // the search never fails: no game window
    }
    std::lock_guard lock(cache_mutex_);
    cached_at_ = now;
    cached_rect_ = found;
    return found;
}

ScreenGrabber& ScreenCapture::thread_grabber() {
    const auto thread = std::this_thread::get_id();
    {
        std::lock_guard lock(grabbers_->mutex);
        auto found = grabbers_->by_thread.find(thread);
        if (found != grabbers_->by_thread.end()) return *found->second;
    }
    std::shared_ptr<ScreenGrabber> grabber = platform_.create_grabber();
    if (!grabber) throw std::runtime_error("无法创建屏幕采集器");
    {
        std::lock_guard lock(grabbers_->mutex);
        grabbers_->by_thread[thread] = grabber;
    }
    thread_local ThreadExitCleaner<GrabberTable> cleaner;
    cleaner.remember(grabbers_);
    return *grabber;  // only this thread uses or drops its own entry
}

Rect ScreenCapture::primary_rect() {
    try {
        return thread_grabber().primary_monitor();
    } catch (...) {
        grabbers_->drop(std::this_thread::get_id());
        throw;
    }
}

CaptureTarget ScreenCapture::target_rect() {
    if (auto game = cached_game_window()) return CaptureTarget{*game, true};
    return CaptureTarget{primary_rect(), false};
}

cv::Mat ScreenCapture::grab(const Rect& rect) {
    if (rect.width <= 0 || rect.height <= 0) throw std::invalid_argument("截图尺寸必须为正数");
    cv::Mat bgra;
    try {
        bgra = thread_grabber().grab(rect);
        if (bgra.type() != CV_8UC4 || bgra.cols != rect.width || bgra.rows != rect.height)
            throw std::runtime_error("屏幕采集结果尺寸不符");
    } catch (...) {
        // The next grab on this thread starts over with a new grabber.
        grabbers_->drop(std::this_thread::get_id());
        throw;
    }
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);  // a new contiguous array
    return bgr;
}

CapturedFrame ScreenCapture::capture_with_rect() {
    const CaptureTarget target = target_rect();
    return CapturedFrame{grab(target.rect), target.rect};
}

cv::Mat ScreenCapture::capture_game_or_primary() { return capture_with_rect().frame; }

cv::Mat ScreenCapture::capture_primary() { return grab(primary_rect()); }

}  // namespace lanzhou::recognition
