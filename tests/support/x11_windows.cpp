/*
 * Finds a window on the X display by its exact title, photographs the screen where it lies and
 * asks it to close. Each search, grab or close opens its own connection and leaves nothing open,
 * so an X11Window is a snapshot: the window may move or vanish before the next call uses it. For
 * that reason X errors are swallowed while a connection lives, and failures show up as empty
 * results or false.
 */
#include "support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace lanzhou::testing {

namespace {

// Xlib's default handler ends the process. A window can be destroyed between being listed and
// being asked about, so its BadWindow error must only make that one request fail.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection for one helper call. Xvfb resets itself when its last client leaves and refuses
// connections for a moment while it does, so opening is retried for a few seconds.
class Connection {
public:
    Connection() {
        for (int attempt = 0; attempt < 50 && !display_; ++attempt) {
            display_ = XOpenDisplay(nullptr);
            if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The handler belongs to the whole process, not to this connection, so the old one is kept
        // for the destructor to put back.
        if (display_) previous_handler_ = XSetErrorHandler(&ignore_x_error);
    }
    ~Connection() {
        if (!display_) return;
        XSync(display_, False);  // errors of our own requests arrive under our handler
        XSetErrorHandler(previous_handler_);
        XCloseDisplay(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
    XErrorHandler previous_handler_ = nullptr;
};

// Gives the property's bytes only when it is stored as UTF8_STRING in 8-bit units; a missing
// property or another type gives nothing.
std::optional<std::string> utf8_property(Display* display, Window window, Atom property, Atom utf8_string) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 16384 bytes are read. A property of
    // another type still returns Success, which is why the type is checked below.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, utf8_string, &type, &format, &count, &remaining,
                           &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (data && type == utf8_string && format == 8) text.emplace(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

std::string latin1_to_utf8(const unsigned char* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode ones, so two bytes are enough for the upper half:
            // 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// WM_NAME in UTF-8: STRING is Latin-1 and UTF8_STRING is taken as it is; compound text goes
// through Xlib's converter.
std::optional<std::string> wm_name(Display* display, Window window, Atom utf8_string) {
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return std::nullopt;
    std::optional<std::string> text;
    if (property.format == 8 && property.encoding == XA_STRING) {
        text = latin1_to_utf8(property.value, property.nitems);
    } else if (property.format == 8 && property.encoding == utf8_string) {
        text.emplace(reinterpret_cast<const char*>(property.value), property.nitems);
    } else {
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted and still comes with a
        // list; only negative values are failures.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
            std::string joined;
            for (int i = 0; i < count; ++i) joined += list[i];
            text = joined;
            XFreeStringList(list);
        }
    }
    XFree(property.value);
    return text;
}

// Lists the direct children from the bottom of the stack to the top, as XQueryTree gives them. A
// window that has gone gives an empty list, the same as one without children.
std::vector<Window> children_of(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

std::optional<X11Window> matching_window(Display* display, Window window, const std::string& title, Atom net_wm_name,
                                         Atom utf8_string) {
    XWindowAttributes attributes{};
    // Viewable means that the window and all its ancestors are mapped, so a mapped child of an
    // unmapped frame is passed over.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    // An empty optional equals no string, not even an empty one, so a window without a title never
    // matches. Either property is enough for a match.
    const bool named = (net_wm_name != None && utf8_property(display, window, net_wm_name, utf8_string) == title) ||
                       wm_name(display, window, utf8_string) == title;
    if (!named) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which for a framed window is the
    // frame. Translating the window's own origin gives root coordinates: 6, 28 inside a frame at
    // 404, 232 becomes 410, 260.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
    return X11Window{window, x, y, attributes.width, attributes.height};
}

}  // namespace

std::optional<X11Window> find_top_level_window(const std::string& utf8_title) {
    Connection connection;
    if (!connection) return std::nullopt;
    Display* display = connection.get();
    // Only if they exist: asking must not create atoms on the server.
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", True);

    // Topmost first, so that the window a user would see wins when two share a title.
    std::vector<Window> top = children_of(display, DefaultRootWindow(display));
    std::reverse(top.begin(), top.end());
    for (Window window : top) {
        if (auto found = matching_window(display, window, utf8_title, net_wm_name, utf8_string)) return found;
        // A reparenting window manager puts the titled window inside its frame, so one level below
        // is searched too, but no deeper. The whole inside of one top-level window is tried before
        // the next lower one.
        std::vector<Window> inner = children_of(display, window);
        std::reverse(inner.begin(), inner.end());
        for (Window child : inner)
            if (auto found = matching_window(display, child, utf8_title, net_wm_name, utf8_string)) return found;
    }
    return std::nullopt;
}

std::optional<X11Window> wait_for_window(const std::string& utf8_title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto found = find_top_level_window(utf8_title)) return found;
        // Checked after the search, so even a timeout of zero looks once. The wait can overrun by
        // about one pause and one search.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Copies from the root window, so the result is what the screen shows in that area, including any
// other window lying on top. An empty Mat means failure.
cv::Mat grab_window(const X11Window& window) {
    Connection connection;
    if (!connection) return {};
    Display* display = connection.get();
    const int screen = DefaultScreen(display);
    // The root refuses XGetImage outside the screen.
    const cv::Rect area = cv::Rect(window.x, window.y, window.width, window.height) &
                          cv::Rect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    // Only the visible part is grabbed, so the result can be smaller than the window: 240 wide at
    // x = -20 gives 220 columns. Nothing is left of a window wholly off the screen.
    if (area.empty()) return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return {};

    cv::Mat out(area.height, area.width, CV_8UC3);
    const bool plain_32_bit = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                              image->red_mask == 0xFF0000 && image->green_mask == 0x00FF00 &&
                              image->blue_mask == 0x0000FF;
    if (plain_32_bit) {
        // Borrows the XImage's memory with its own row length; the conversion copies the pixels
        // into out before the image is destroyed.
        const cv::Mat bgrx(area.height, area.width, CV_8UC4, image->data,
                           static_cast<std::size_t>(image->bytes_per_line));
        cv::cvtColor(bgrx, out, cv::COLOR_BGRA2BGR);
    } else {
        // Any other true-colour layout, one pixel at a time.
        const auto channel = [](unsigned long pixel, unsigned long mask) -> unsigned char {
            // A mask of zero would keep the shift loop below from ending.
            if (!mask) return 0;
            int shift = 0;
            while (!((mask >> shift) & 1UL)) ++shift;
            const unsigned long max = mask >> shift;
            // Scales the channel's range to 0..255 with rounding. With the mask 0xF800 the shift
            // is 11 and the maximum 31, so 16 becomes (16 * 255 + 15) / 31 = 132 and 31 becomes
            // 255.
            return static_cast<unsigned char>((((pixel & mask) >> shift) * 255 + max / 2) / max);
        };
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out.at<cv::Vec3b>(y, x) = {channel(pixel, image->blue_mask), channel(pixel, image->green_mask),
                                           channel(pixel, image->red_mask)};
            }
    }
    XDestroyImage(image);
    return out;
}

bool close_window(const X11Window& window) {
    Connection connection;
    if (!connection) return false;
    Display* display = connection.get();
    // Looked up without creating them: if the server does not know these names, no window can have
    // announced the protocol.
    const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", True);
    const Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", True);
    if (wm_protocols == None || wm_delete_window == None) return false;

    Atom* protocols = nullptr;
    int count = 0;
    // Zero also when the window has no WM_PROTOCOLS property. Sending only to windows that list
    // the message keeps true from being returned for one that never offered to handle it.
    if (!XGetWMProtocols(display, window.id, &protocols, &count)) return false;
    const bool takes_delete =
        protocols && std::find(protocols, protocols + count, wm_delete_window) != protocols + count;
    if (protocols) XFree(protocols);
    if (!takes_delete) return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = wm_protocols;
    // Format 32 makes the data an array of longs: first the protocol's atom, then a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    const Status sent = XSendEvent(display, window.id, False, NoEventMask, &event);
    XSync(display, False);
    // True says that the request was sent, not that the window has closed: that is up to its
    // owner, so a caller has to wait and look again.
    return sent != 0;
}

}  // namespace lanzhou::testing
