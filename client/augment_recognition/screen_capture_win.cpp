// Windows: the game window is found among the top-level windows, and the grabber copies
// physical screen pixels with GDI. The process is per-monitor DPI aware (set at start-up),
// so window rectangles, the cursor and the copied pixels share one coordinate space.
#include "augment_recognition/desktop.h"
#include "common/wide_text_win.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace lanzhou::recognition {

namespace {

[[noreturn]] void fail_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
    auto& candidates = *reinterpret_cast<std::vector<WindowCandidate>*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return TRUE;
    std::vector<wchar_t> title(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, title.data(), length + 1);
    if (copied <= 0) return TRUE;
    RECT client{};
    if (!GetClientRect(window, &client)) return TRUE;
    POINT origin{0, 0};
    if (!ClientToScreen(window, &origin)) return TRUE;
    candidates.push_back(WindowCandidate{
        lanzhou::detail::utf8_from_wide({title.data(), static_cast<std::size_t>(copied)}),
        Rect{static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(client.right - client.left),
             static_cast<int>(client.bottom - client.top)}});
    return TRUE;  // always walk every window
}

// GDI copy of the virtual screen into a top-down 32-bit DIB section that is kept while the
// requested size stays the same.
class GdiGrabber final : public ScreenGrabber {
public:
    GdiGrabber() {
        screen_dc_ = GetDC(nullptr);
        if (!screen_dc_) fail_last_error("GetDC");
        memory_dc_ = CreateCompatibleDC(screen_dc_);
        if (!memory_dc_) {
            ReleaseDC(nullptr, screen_dc_);
            fail_last_error("CreateCompatibleDC");
        }
    }

    ~GdiGrabber() override {
        release_bitmap();
        DeleteDC(memory_dc_);
        ReleaseDC(nullptr, screen_dc_);
    }

    BgraView grab(const Rect& rect) override {
        if (!bitmap_ || width_ != rect.width || height_ != rect.height) make_bitmap(rect.width, rect.height);
        // CAPTUREBLT includes layered windows; parts off every monitor come back black.
        if (!BitBlt(memory_dc_, 0, 0, rect.width, rect.height, screen_dc_, rect.left, rect.top, SRCCOPY | CAPTUREBLT))
            fail_last_error("BitBlt");
        GdiFlush();
        return BgraView{static_cast<const std::uint8_t*>(bits_), width_, height_, static_cast<std::size_t>(width_) * 4};
    }

    Rect primary_monitor() override {
        const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!monitor || !GetMonitorInfoW(monitor, &info)) fail_last_error("GetMonitorInfoW");
        const RECT& r = info.rcMonitor;
        return Rect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                    static_cast<int>(r.bottom - r.top)};
    }

private:
    void make_bitmap(int width, int height) {
        release_bitmap();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // blue, green, red, unused
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_ = CreateDIBSection(screen_dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (!bitmap_ || !bits_) {
            bitmap_ = nullptr;
            fail_last_error("CreateDIBSection");
        }
        previous_ = SelectObject(memory_dc_, bitmap_);
        width_ = width;
        height_ = height;
    }

    void release_bitmap() {
        if (!bitmap_) return;
        SelectObject(memory_dc_, previous_);
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        bits_ = nullptr;
    }

    HDC screen_dc_ = nullptr;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

std::optional<bool> game_window_in_foreground() {
    const HWND foreground = GetForegroundWindow();
    if (!foreground) return std::nullopt;  // no window has the focus (the desktop is changing)
    const int length = GetWindowTextLengthW(foreground);
    if (length <= 0) return false;
    std::vector<wchar_t> title(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(foreground, title.data(), length + 1);
    if (copied <= 0) return false;
    return is_game_window_title(lanzhou::detail::utf8_from_wide({title.data(), static_cast<std::size_t>(copied)}));
}

std::unique_ptr<ScreenGrabber> create_screen_grabber(bool /*allow_shared_memory*/) {
    return std::make_unique<GdiGrabber>();
}

std::optional<Rect> find_game_window() {
    try {
        std::vector<WindowCandidate> candidates;
        if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&candidates))) return std::nullopt;
        return choose_game_window(candidates);
    } catch (...) {
        return std::nullopt;  // the search never fails: no game window
    }
}

}  // namespace lanzhou::recognition
