// Capture target and grabbers with an injected platform: window choice, the 2 s cache,
// per-thread grabbers and recovery after a failed grab.
#include "augment_recognition/screen_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace lanzhou::recognition;

// Tests ScreenCapture without a real display by handing it a FakePlatform, whose window search,
// clock and grabbers the test controls. The search result feeds target_rect, and the grabber then
// delivers pixels for the rectangle that was chosen. The counters here are shared by all grabbers
// of one fake and show when a grabber is created, destroyed or made to fail. They are atomic
// because one test also grabs from a worker thread. The pure choice among candidate windows is
// tested separately from a table.
struct GrabberLog {
    std::atomic<int> created{0}, destroyed{0}, fail_next{0};
};

// Delivers a blue, green, red, alpha pattern that encodes each pixel's screen position.
class PatternGrabber : public ScreenGrabber {
public:
    // Holds the log by reference, so the log must outlive the grabber, including its destructor.
    // The tests ensure this by declaring the fake before the capture.
    explicit PatternGrabber(GrabberLog& log) : log_(log) { ++log_.created; }
    ~PatternGrabber() override { ++log_.destroyed; }
    BgraView grab(const Rect& rect) override {
        // Reads and clears the flag in one step, so setting it makes exactly one grab fail and the
        // next one succeed.
        if (log_.fail_next.exchange(0)) throw std::runtime_error("grab failed");
        out_.create(rect.height, rect.width, CV_8UC4);
        // Blue and green hold the screen x and y, cut to a byte, so they wrap at 256. Offsetting
        // by the rectangle's origin lets a test see that the right region was asked for, not just
        // the right size.
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                out_.at<cv::Vec4b>(y, x) =
                    cv::Vec4b(static_cast<uchar>(rect.left + x), static_cast<uchar>(rect.top + y), 7, 99);
        // The view points into out_ and owns nothing. It is valid only until the next grab or the
        // end of this grabber, so the caller must copy the pixels before then.
        return BgraView{out_.data, out_.cols, out_.rows, out_.step};
    }
    Rect primary_monitor() override { return Rect{0, 0, 1920, 1080}; }

private:
    GrabberLog& log_;
    cv::Mat out_;
};

struct FakePlatform {
    GrabberLog log;
    double now = 100.0;
    std::optional<Rect> window;
    int searches = 0;
    bool search_throws = false;

    // The callbacks capture this, so later changes to window, now or search_throws take effect at
    // once. The fake must therefore stay in place and outlive the capture that uses it.
    ScreenCapture::Platform platform() {
        ScreenCapture::Platform p;
        p.find_game_window = [this]() -> std::optional<Rect> {
            // Counted before the throw, so a failed search counts as a search too.
            ++searches;
            if (search_throws) throw std::runtime_error("EnumWindows failed");
            return window;
        };
        p.create_grabber = [this] { return std::make_unique<PatternGrabber>(log); };
        p.monotonic_clock = [this] { return now; };
        return p;
    }
};

TEST(GameWindow, ChoiceAmongCandidates) {
    struct Case {
        const char* name;
        std::vector<WindowCandidate> windows;
        std::optional<Rect> expected;
    };
    const Rect small{0, 0, 1280, 720}, large{100, 100, 1920, 1080};
    const Case cases[] = {
        {"no window", {}, std::nullopt},
        {"other titles", {{"Notepad", large}, {"League of Legends", large}, {"client", large}}, std::nullopt},
        {"799 wide", {{"League of Legends (TM) Client", {0, 0, 799, 600}}}, std::nullopt},
        {"449 high", {{"League of Legends (TM) Client", {0, 0, 1024, 449}}}, std::nullopt},
        {"smallest accepted", {{"League of Legends (TM) Client", {5, 6, 800, 450}}}, Rect{5, 6, 800, 450}},
        {"the larger wins", {{"League of Legends (TM) Client", small}, {"league of legends client", large}}, large},
        {"the first of equal areas",
         {{"League of Legends Client A", small}, {"League of Legends Client B", {9, 9, 1280, 720}}},
         small},
        {"capitals", {{"LEAGUE OF LEGENDS (TM) CLIENT", large}}, large},
    };
    // The title must contain the full client name in any case, and the size limits of 800 and 450
    // are inclusive. Among accepted windows the greater area wins; on a tie the earlier entry
    // stays.
    for (const auto& c : cases) EXPECT_EQ(choose_game_window(c.windows), c.expected) << c.name;
}

TEST(ScreenCaptureTarget, PrimaryMonitorWithoutAGameWindow) {
    FakePlatform fake;
    ScreenCapture capture(fake.platform());
    EXPECT_EQ(capture.target_rect(), (CaptureTarget{Rect{0, 0, 1920, 1080}, false}));
    fake.search_throws = true;
    // Moves beyond the two seconds so that the throwing search really runs. Without it the cached
    // answer would satisfy the next check.
    fake.now += 5;
    EXPECT_EQ(capture.target_rect(), (CaptureTarget{Rect{0, 0, 1920, 1080}, false}));
}

TEST(ScreenCaptureTarget, TheSearchIsCachedForTwoSeconds) {
    FakePlatform fake;
    ScreenCapture capture(fake.platform());
    EXPECT_FALSE(capture.target_rect().is_game);
    EXPECT_EQ(fake.searches, 1);

    fake.window = Rect{100, 50, 1600, 900};  // the game opens just after that search
    fake.now += 1.999;
    EXPECT_FALSE(capture.target_rect().is_game) << "absent is cached too";
    EXPECT_EQ(fake.searches, 1);

    fake.now += 0.001;  // 2 s after the search
    EXPECT_EQ(capture.target_rect(), (CaptureTarget{Rect{100, 50, 1600, 900}, true}));
    EXPECT_EQ(fake.searches, 2);

    fake.window.reset();  // the game closes: noticed at the next search
    fake.now += 1.0;
    EXPECT_TRUE(capture.target_rect().is_game);
    // The last search ran at 102. At 103 the old window is still reported, and at 104 the third
    // search finds it gone.
    fake.now += 1.0;
    EXPECT_FALSE(capture.target_rect().is_game);
    EXPECT_EQ(fake.searches, 3);
}

TEST(ScreenCaptureGrab, FrameAndRectangleBelongTogether) {
    FakePlatform fake;
    fake.window = Rect{30, 40, 800, 450};
    ScreenCapture capture(fake.platform());
    const CapturedFrame captured = capture.capture_with_rect();
    EXPECT_EQ(captured.rect, (Rect{30, 40, 800, 450}));
    ASSERT_EQ(captured.frame.type(), CV_8UC3);
    // Rows are packed without padding, so the frame can be handled as one block of bytes.
    EXPECT_TRUE(captured.frame.isContinuous());
    EXPECT_EQ(captured.frame.size(), cv::Size(800, 450));
    EXPECT_EQ(captured.frame.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 40, 7));  // alpha dropped
    // at takes the row first: row 10, column 20 gives blue 30 + 20 = 50 and green 40 + 10 = 50.
    EXPECT_EQ(captured.frame.at<cv::Vec3b>(10, 20), cv::Vec3b(50, 50, 7));
    // capture_primary ignores the game window, which is still set here.
    EXPECT_EQ(capture.capture_primary().size(), cv::Size(1920, 1080));
}

TEST(ScreenCaptureGrab, OneGrabberPerThreadKeptUntilTheThreadEnds) {
    FakePlatform fake;
    ScreenCapture capture(fake.platform());
    capture.capture_primary();
    // Both entry points use the same grabber on this thread.
    capture.capture_game_or_primary();
    EXPECT_EQ(fake.log.created, 1);
    std::thread worker([&] {
        capture.capture_primary();
        capture.capture_primary();
    });
    // Joining first makes the count below reliable, because a thread's local objects are destroyed
    // before join returns.
    worker.join();
    EXPECT_EQ(fake.log.created, 2);
    EXPECT_EQ(fake.log.destroyed, 1) << "the worker's grabber goes with the worker";
    capture.capture_primary();
    EXPECT_EQ(fake.log.created, 2);
}

TEST(ScreenCaptureGrab, AFailedGrabDiscardsTheGrabber) {
    FakePlatform fake;
    ScreenCapture capture(fake.platform());
    capture.capture_primary();
    fake.log.fail_next = 1;
    EXPECT_THROW(capture.capture_primary(), std::runtime_error);
    // The grabber is dropped at the failure itself, while the exception still reaches the caller.
    // The next capture builds a fresh one, which brings created to 2.
    EXPECT_EQ(fake.log.destroyed, 1);
    EXPECT_EQ(capture.capture_primary().size(), cv::Size(1920, 1080));
    EXPECT_EQ(fake.log.created, 2);
}

}  // namespace
