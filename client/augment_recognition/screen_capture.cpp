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

}  // namespace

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
        const BgraView view = thread_grabber().grab(rect);
        if (!view.pixels || view.width != rect.width || view.height != rect.height)
            throw std::runtime_error("屏幕采集结果尺寸不符");
        bgra = bgra_mat(view);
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
    return CapturedFrame{grab(target.rect), target.rect, target.is_game};
}

bool is_black_frame(const cv::Mat& frame) {
    if (frame.empty()) return false;
    double brightest = 0.0;
    cv::minMaxLoc(frame.reshape(1), nullptr, &brightest);
    return brightest <= 8.0;
}

cv::Mat ScreenCapture::capture_game_or_primary() { return capture_with_rect().frame; }

cv::Mat ScreenCapture::capture_primary() { return grab(primary_rect()); }

}  // namespace lanzhou::recognition
