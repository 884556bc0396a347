// X11: the game window is found in the X window tree, and the grabber reads the X display's
// root window (all monitors), with MIT-SHM where the server allows it and XGetImage otherwise.
// Both work in root window coordinates, which are the screen's physical pixels.
#include "augment_recognition/desktop.h"
#include "augment_recognition/x11_connection.h"
#include "common/text.h"
#include "common/thread_cancel.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <opencv2/core.hpp>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lanzhou::recognition {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("X11 屏幕采集失败：" + what); }

class X11Grabber final : public ScreenGrabber {
public:
    explicit X11Grabber(bool allow_shared_memory) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) fail("无法连接 X 显示");
        x11::watch_errors(display_);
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

    BgraView grab(const Rect& rect) override { return view_of(grab_mat(rect)); }

private:
    static BgraView view_of(const cv::Mat& m) { return BgraView{m.data, m.cols, m.rows, m.step}; }

    cv::Mat grab_mat(const Rect& rect) {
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
            x11::error_code() = 0;
            owned = image = XGetImage(display_, root_, visible.left, visible.top, static_cast<unsigned>(visible.width),
                                      static_cast<unsigned>(visible.height), AllPlanes, ZPixmap);
            if (!image) fail("XGetImage 错误 " + std::to_string(x11::error_code()));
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
        pixels.copyTo(
            output_(cv::Rect(visible.left - rect.left, visible.top - rect.top, visible.width, visible.height)));
        if (owned) XDestroyImage(owned);
        return output_;
    }

public:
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
                            result =
                                Rect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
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
        x11::error_code() = 0;
        if (!XShmGetImage(display_, root_, shm_image_, visible.left, visible.top, AllPlanes) || x11::error_code())
            fail("XShmGetImage 错误 " + std::to_string(x11::error_code()));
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
        x11::error_code() = 0;
        const bool attached = XShmAttach(display_, &shm_info_) && (XSync(display_, False), x11::error_code() == 0);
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
        x11::unwatch_errors(display_);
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

// Replies of XCB requests, freed with free().
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The reply to `cookie`, or null when the request failed (the window went away).
template <typename Cookie, typename Fetch>
auto take(xcb_connection_t* connection, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    Reply<std::remove_pointer_t<decltype(fetch(connection, cookie, &error))>> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

// One request per window, all sent before any reply is read.
template <typename Request>
auto send(xcb_connection_t* connection, const std::vector<xcb_window_t>& windows, Request request) {
    std::vector<decltype(request(connection, xcb_window_t{}))> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) cookies.push_back(request(connection, window));
    return cookies;
}

// The visible top-level windows with their titles and client areas, as the window search on
// Windows sees them. Under a reparenting window manager a top-level window is the manager's
// frame, and the application's window (the one marked with WM_STATE) sits inside it; without
// a window manager the application's window is the top-level window itself.
//
// The walk asks about many windows, and one question at a time would cost one round trip to
// the server per window and property (tens of milliseconds with a hundred windows). So it
// goes through XCB on the same connection: each step sends all its requests, then reads the
// replies, whatever the number of windows. A window that vanishes during the walk only loses
// its replies: errors come back with them and never reach Xlib's error handler.
class WindowSearch {
public:
    explicit WindowSearch(Display* display)
        : display_(display), connection_(XGetXCBConnection(display)), root_(DefaultRootWindow(display)) {
        const char* names[] = {"WM_STATE", "_NET_WM_NAME", "UTF8_STRING"};
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const char* name : names)
            cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        xcb_atom_t* atoms[] = {&wm_state_, &net_wm_name_, &utf8_string_};
        bool interned = true;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            auto reply = take(connection_, cookies[i], xcb_intern_atom_reply);
            interned = interned && reply;
            if (reply) *atoms[i] = reply->atom;
        }
        if (!interned) throw std::runtime_error("InternAtom");
    }

    std::vector<WindowCandidate> candidates() {
        const std::vector<xcb_window_t> tops = receive_children({xcb_query_tree(connection_, root_)})[0];
        const auto top_attributes = send(connection_, tops, get_attributes);
        const auto top_marks = ask_wm_state(tops);
        std::vector<std::vector<xcb_window_t>> choices;  // per viewable top: its application window first
        std::vector<xcb_window_t> unmarked;
        for (std::size_t i = 0; i < tops.size(); ++i) {
            auto attributes = take(connection_, top_attributes[i], xcb_get_window_attributes_reply);
            auto mark = take(connection_, top_marks[i], xcb_get_property_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            choices.push_back({tops[i]});
            if (!(mark && mark->type != XCB_ATOM_NONE)) unmarked.push_back(tops[i]);
        }
        find_marked_descendants(choices, unmarked);
        return describe(choices);
    }

private:
    // How deep below a frame the application's window is looked for; window managers nest
    // it one or two levels down.
    static constexpr int FRAME_DEPTH = 2;

    struct Description {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t net_wm_name, wm_name;
    };

    static xcb_query_tree_cookie_t query_tree(xcb_connection_t* c, xcb_window_t w) { return xcb_query_tree(c, w); }
    static xcb_get_window_attributes_cookie_t get_attributes(xcb_connection_t* c, xcb_window_t w) {
        return xcb_get_window_attributes(c, w);
    }
    // Whether each window has WM_STATE: the property's type, without its value.
    std::vector<xcb_get_property_cookie_t> ask_wm_state(const std::vector<xcb_window_t>& windows) {
        return send(connection_, windows, [this](xcb_connection_t* c, xcb_window_t w) {
            return xcb_get_property(c, 0, w, wm_state_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
        });
    }
    static xcb_get_property_cookie_t text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
        // Titles longer than 64 KiB are cut; the words searched for come early.
        return xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
    }

    // Children in stacking order from the top down (XQueryTree lists them bottom to top; the
    // search on Windows walks from the top, and the first of two equal windows wins).
    std::vector<std::vector<xcb_window_t>> receive_children(const std::vector<xcb_query_tree_cookie_t>& cookies) {
        std::vector<std::vector<xcb_window_t>> out;
        for (const auto& cookie : cookies) {
            auto& children = out.emplace_back();
            if (auto tree = take(connection_, cookie, xcb_query_tree_reply)) {
                const xcb_window_t* list = xcb_query_tree_children(tree.get());
                children.assign(std::make_reverse_iterator(list + xcb_query_tree_children_length(tree.get())),
                                std::make_reverse_iterator(list));
            }
        }
        return out;
    }

    // For each top-level window without WM_STATE, the first descendant with it (level by
    // level, each level in one exchange) becomes its application window; failing that, its
    // own title or its first titled child's decides, as without a window manager.
    void find_marked_descendants(std::vector<std::vector<xcb_window_t>>& choices,
                                 const std::vector<xcb_window_t>& unmarked) {
        std::map<xcb_window_t, std::vector<xcb_window_t>*> choice_of;
        for (auto& choice : choices) choice_of[choice.front()] = &choice;
        std::vector<std::pair<xcb_window_t, xcb_window_t>> level;  // (top, window at this depth)
        for (const xcb_window_t top : unmarked) level.emplace_back(top, top);
        std::set<xcb_window_t> resolved;
        for (int depth = 1; depth <= FRAME_DEPTH && !level.empty(); ++depth) {
            std::vector<xcb_window_t> parents;
            for (const auto& entry : level) parents.push_back(entry.second);
            const auto children = receive_children(send(connection_, parents, query_tree));
            std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
            for (std::size_t i = 0; i < level.size(); ++i)
                for (const xcb_window_t child : children[i]) next.emplace_back(level[i].first, child);
            std::vector<xcb_window_t> windows;
            for (const auto& entry : next) windows.push_back(entry.second);
            const auto marks = ask_wm_state(windows);
            for (std::size_t i = 0; i < next.size(); ++i) {
                auto mark = take(connection_, marks[i], xcb_get_property_reply);
                const xcb_window_t top = next[i].first;
                if (mark && mark->type != XCB_ATOM_NONE && resolved.insert(top).second)
                    *choice_of[top] = {next[i].second};
                else if (depth == 1 && !resolved.count(top)) choice_of[top]->push_back(next[i].second);
            }
            std::erase_if(next, [&](const auto& entry) { return resolved.count(entry.first) != 0; });
            level = std::move(next);
        }
    }

    // The first titled window of each choice list, with its client area, in one exchange.
    std::vector<WindowCandidate> describe(const std::vector<std::vector<xcb_window_t>>& choices) {
        std::vector<Description> asked;
        for (const auto& choice : choices)
            for (const xcb_window_t w : choice)
                asked.push_back(Description{xcb_get_window_attributes(connection_, w), xcb_get_geometry(connection_, w),
                                            xcb_translate_coordinates(connection_, w, root_, 0, 0),
                                            text(connection_, w, net_wm_name_),
                                            text(connection_, w, XCB_ATOM_WM_NAME)});
        std::vector<WindowCandidate> found;
        std::size_t next = 0;
        for (const auto& choice : choices) {
            bool decided = false;
            for (std::size_t i = 0; i < choice.size(); ++i) {
                const Description& d = asked[next++];
                // Every reply is read, also after the choice is made, so that XCB keeps none.
                auto attributes = take(connection_, d.attributes, xcb_get_window_attributes_reply);
                auto geometry = take(connection_, d.geometry, xcb_get_geometry_reply);
                auto origin = take(connection_, d.origin, xcb_translate_coordinates_reply);
                std::string title = window_title(take(connection_, d.net_wm_name, xcb_get_property_reply),
                                                 take(connection_, d.wm_name, xcb_get_property_reply));
                if (decided || title.empty()) continue;
                decided = true;
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry && origin)
                    found.push_back(WindowCandidate{
                        std::move(title), Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height}});
            }
        }
        return found;
    }

    static std::string bytes_of(const Reply<xcb_get_property_reply_t>& property) {
        if (!property || property->format != 8) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    }

    // _NET_WM_NAME (UTF-8), else WM_NAME in whatever encoding it has, as UTF-8.
    std::string window_title(const Reply<xcb_get_property_reply_t>& net_wm_name,
                             const Reply<xcb_get_property_reply_t>& wm_name) {
        if (net_wm_name && net_wm_name->type == utf8_string_) {
            if (std::string name = bytes_of(net_wm_name); !name.empty()) return name;
        }
        std::string name = bytes_of(wm_name);
        if (name.empty() || wm_name->type == utf8_string_) return name;
        if (wm_name->type == XCB_ATOM_STRING) return latin1_to_utf8(name);
        // COMPOUND_TEXT and the like: Xlib converts; keep the bytes if it cannot.
        XTextProperty property{reinterpret_cast<unsigned char*>(name.data()), wm_name->type, 8,
                               static_cast<unsigned long>(name.size())};
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && list) {
            std::string out;
            for (int i = 0; i < count; ++i) out += list[i];
            XFreeStringList(list);
            return out;
        }
        return name;
    }

    static std::string latin1_to_utf8(const std::string& text) {
        std::string out;
        out.reserve(text.size());
        for (const char c : text) append_utf8(out, static_cast<unsigned char>(c));  // Latin-1 bytes are code points
        return out;
    }

    Display* display_;
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t wm_state_ = XCB_ATOM_NONE, net_wm_name_ = XCB_ATOM_NONE, utf8_string_ = XCB_ATOM_NONE;
};

}  // namespace

// Exclusive fullscreen, which gives other programs black frames, is a Windows matter; an X
// desktop has no notion of it to ask about.
std::optional<bool> game_window_in_foreground() { return std::nullopt; }

std::unique_ptr<ScreenGrabber> create_screen_grabber(bool allow_shared_memory) {
    return std::make_unique<X11Grabber>(allow_shared_memory);
}

std::optional<Rect> find_game_window() {
    try {
        Display* display = x11::thread_display();
        if (!display) return std::nullopt;
        return choose_game_window(WindowSearch(display).candidates());
    } catch (...) {
        rethrow_thread_cancellation();
        return std::nullopt;  // the search never fails: no game window
    }
}

}  // namespace lanzhou::recognition
