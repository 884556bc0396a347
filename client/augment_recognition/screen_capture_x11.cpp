// X11: there is no game window, and the grabber reads the X display's root window (all
// monitors), with MIT-SHM where the server allows it and XGetImage otherwise.
#include "augment_recognition/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace lanzhou::recognition {

namespace {

// Xlib reports protocol errors through one process-wide handler whose default ends the
// process. Errors on our own connections are recorded instead; others go to the previous one.
std::mutex handler_mutex;
std::set<Display*> own_displays;
XErrorHandler previous_handler = nullptr;
thread_local int last_error_code = 0;

int record_x_error(Display* display, XErrorEvent* event) {
    bool ours;
    {
        std::lock_guard lock(handler_mutex);
        ours = own_displays.count(display) != 0;
    }
    if (ours) {
        last_error_code = event->error_code;
        return 0;
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

void register_display(Display* display) {
    std::lock_guard lock(handler_mutex);
    if (own_displays.empty()) {
        XErrorHandler old = XSetErrorHandler(record_x_error);
        if (old != record_x_error) previous_handler = old;
    }
    own_displays.insert(display);
}

void unregister_display(Display* display) {
    std::lock_guard lock(handler_mutex);
    own_displays.erase(display);
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("X11 屏幕采集失败：" + what); }

class X11Grabber final : public ScreenGrabber {
public:
    explicit X11Grabber(bool allow_shared_memory) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) fail("无法连接 X 显示");
        register_display(display_);
        root_ = DefaultRootWindow(display_);
        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        if (visual_->c_class != TrueColor && visual_->c_class != DirectColor) {
            close();
            fail("不支持的颜色模式");
        }
        use_shm_ = allow_shared_memory && XShmQueryExtension(display_);
    }

    ~X11Grabber() override { close(); }

    cv::Mat grab(const Rect& rect) override {
        const Rect screen = root_geometry();
        // The part of the rectangle that lies on the screen; the rest stays black.
        const int left = std::max(rect.left, screen.left), top = std::max(rect.top, screen.top);
        const int right = std::min(rect.right(), screen.right()), bottom = std::min(rect.bottom(), screen.bottom());
        if (right <= left || bottom <= top) {
            output_.create(rect.height, rect.width, CV_8UC4);
            output_.setTo(cv::Scalar::all(0));
            return output_;
        }
        const Rect visible{left, top, right - left, bottom - top};
        XImage* image = use_shm_ ? grab_shared(visible) : nullptr;
        XImage* owned = nullptr;
        if (!image) {
            last_error_code = 0;
            owned = image = XGetImage(display_, root_, visible.left, visible.top, static_cast<unsigned>(visible.width),
                                      static_cast<unsigned>(visible.height), AllPlanes, ZPixmap);
            if (!image) fail("XGetImage 错误 " + std::to_string(last_error_code));
        }
        cv::Mat pixels;
        try {
            pixels = as_bgra(image);
        } catch (...) {
            if (owned) XDestroyImage(owned);
            throw;
        }
        if (!owned && visible == rect) return pixels;  // a view of the shared segment
        output_.create(rect.height, rect.width, CV_8UC4);
        if (!(visible == rect)) output_.setTo(cv::Scalar::all(0));
        pixels.copyTo(output_(cv::Rect(visible.left - rect.left, visible.top - rect.top, visible.width, visible.height)));
        if (owned) XDestroyImage(owned);
        return output_;
    }

    Rect primary_monitor() override {
        int event_base = 0, error_base = 0;
        if (XRRQueryExtension(display_, &event_base, &error_base)) {
            if (auto primary = primary_output_rect()) return *primary;
        }
        return root_geometry();  // no primary output: the whole root window
    }

private:
    Rect root_geometry() const {
        const int screen = DefaultScreen(display_);
        return Rect{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }

    std::optional<Rect> primary_output_rect() {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
        if (!resources) return std::nullopt;
        std::optional<Rect> result;
        const RROutput primary = XRRGetOutputPrimary(display_, root_);
        if (primary != None) {
            if (XRROutputInfo* output = XRRGetOutputInfo(display_, resources, primary)) {
                if (output->crtc != None) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0)
                            result = Rect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
        }
        XRRFreeScreenResources(resources);
        return result;
    }

    // The shared-memory image for this size, made (again) when the size changes. Falls back
    // to XGetImage for good when the server cannot attach the segment (another host, another
    // IPC namespace).
    XImage* grab_shared(const Rect& visible) {
        if (!shm_image_ || shm_image_->width != visible.width || shm_image_->height != visible.height) {
            release_shared();
            if (!attach_shared(visible.width, visible.height)) {
                release_shared();
                use_shm_ = false;
                return nullptr;
            }
        }
        last_error_code = 0;
        if (!XShmGetImage(display_, root_, shm_image_, visible.left, visible.top, AllPlanes) || last_error_code)
            fail("XShmGetImage 错误 " + std::to_string(last_error_code));
        return shm_image_;
    }

    bool attach_shared(int width, int height) {
        shm_image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_info_,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!shm_image_) return false;
        const std::size_t bytes = static_cast<std::size_t>(shm_image_->bytes_per_line) * shm_image_->height;
        shm_info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm_info_.shmid < 0) return false;
        void* address = shmat(shm_info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shm_info_.shmid, IPC_RMID, nullptr);
            shm_info_.shmid = -1;
            return false;
        }
        shm_info_.shmaddr = shm_image_->data = static_cast<char*>(address);
        shm_info_.readOnly = False;
        last_error_code = 0;
        const bool attached = XShmAttach(display_, &shm_info_) && (XSync(display_, False), last_error_code == 0);
        // Marked for removal now: the segment goes when both sides have detached.
        shmctl(shm_info_.shmid, IPC_RMID, nullptr);
        attached_ = attached;
        return attached;
    }

    void release_shared() {
        if (attached_) {
            XShmDetach(display_, &shm_info_);
            XSync(display_, False);
            attached_ = false;
        }
        if (shm_image_) {
            shm_image_->data = nullptr;  // the segment is not Xlib's to free
            XDestroyImage(shm_image_);
            shm_image_ = nullptr;
        }
        if (shm_info_.shmaddr) {
            shmdt(shm_info_.shmaddr);
            shm_info_.shmaddr = nullptr;
        }
        if (shm_info_.shmid >= 0) {
            shmctl(shm_info_.shmid, IPC_RMID, nullptr);
            shm_info_.shmid = -1;
        }
    }

    // The image as blue, green, red, alpha bytes: a view for the usual 32-bit layout, a
    // conversion through the colour masks otherwise.
    cv::Mat as_bgra(XImage* image) {
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
            image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
            return cv::Mat(image->height, image->width, CV_8UC4, image->data,
                           static_cast<std::size_t>(image->bytes_per_line));
        }
        if (!image->red_mask || !image->green_mask || !image->blue_mask) fail("不支持的像素格式");
        auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (!((mask >> shift) & 1UL)) ++shift;
            const unsigned long max = mask >> shift;
            return static_cast<unsigned char>(((pixel & mask) >> shift) * 255UL / max);
        };
        converted_.create(image->height, image->width, CV_8UC4);
        for (int y = 0; y < image->height; ++y) {
            auto* row = converted_.ptr<unsigned char>(y);
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                row[4 * x + 0] = channel(pixel, image->blue_mask);
                row[4 * x + 1] = channel(pixel, image->green_mask);
                row[4 * x + 2] = channel(pixel, image->red_mask);
                row[4 * x + 3] = 255;
            }
        }
        return converted_;
    }

    void close() {
        if (!display_) return;
        release_shared();
        unregister_display(display_);
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool use_shm_ = false;
    bool attached_ = false;
    XShmSegmentInfo shm_info_{0, -1, nullptr, False};
    XImage* shm_image_ = nullptr;
    cv::Mat output_, converted_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> create_screen_grabber(bool allow_shared_memory) {
    return std::make_unique<X11Grabber>(allow_shared_memory);
}

// The game runs on Windows only: on X11 there is never a game window.
std::optional<Rect> find_game_window() { return std::nullopt; }

}  // namespace lanzhou::recognition
