// A stand-in for the game's window on Windows, for runs of the installed assistant under Wine:
// a top-level window titled like the game client, borderless or windowed, at a client size and
// position given on its command line, driven by one command a line on standard input, each
// answered by one line on standard output ("ok ..." or "error ...").
//
//   game_stand_in [--title TEXT] [--windowed] --client WxH --at X,Y
//
//   show PATH              the picture (a 24- or 32-bit BMP) scaled to the client area
//   black                  the client area black, as exclusive fullscreen gives other programs
//   client                 "ok L T W H": the client area in physical screen pixels
//   pointer X Y            moves the pointer to physical screen pixels
//   key VK down|up         presses or releases a virtual key
//   hide | unhide          takes the window off the screen and brings it back
//   minimise | restore     as the player does it
//   foreground             makes the window the active one
//   count L T W H R G B T  "ok N l t r b": the screen pixels of the rectangle within T of the
//                          colour in every channel, and their bounding box (-1s when none)
//   grab L T W H PATH      writes those screen pixels as a 24-bit BMP
//   monitors               "ok L T W H;..." the monitors' rectangles, the primary first
//   windows TITLE          "ok L T W H;..." the visible top-level windows of that title (any
//                          program's) and their rectangles, as the system has them
//   quit
//
// The process is per-monitor DPI aware, so every coordinate is a physical pixel, as the game's
// are. Windows API and the C++ standard library only; never part of the players' download.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT COMMAND_MESSAGE = WM_APP + 1;
constexpr const wchar_t* CLASS_NAME = L"LanzhouGameStandIn";

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // top-down rows, 4 bytes a pixel
};

// The window's state; only the window's thread touches it.
struct Window {
    HWND handle = nullptr;
    Picture picture;
    bool black = true;
};
Window window;

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// ---- pictures -------------------------------------------------------------------------------

Picture read_bmp(const std::string& utf8_path) {
    FILE* file = _wfopen(wide(utf8_path).c_str(), L"rb");
    if (!file) throw std::runtime_error("cannot open " + utf8_path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    BITMAPFILEHEADER file_header{};
    BITMAPINFOHEADER info{};
    if (bytes.size() < sizeof(file_header) + sizeof(info)) throw std::runtime_error("not a BMP file");
    std::memcpy(&file_header, bytes.data(), sizeof(file_header));
    std::memcpy(&info, bytes.data() + sizeof(file_header), sizeof(info));
    if (file_header.bfType != 0x4D42 || info.biCompression != BI_RGB || (info.biBitCount != 24 && info.biBitCount != 32))
        throw std::runtime_error("not an uncompressed 24- or 32-bit BMP");
    Picture picture;
    picture.width = info.biWidth;
    picture.height = std::abs(info.biHeight);
    const bool bottom_up = info.biHeight > 0;
    const std::size_t pixel = info.biBitCount / 8;
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * pixel + 3) & ~std::size_t{3};
    if (picture.width <= 0 || file_header.bfOffBits + stride * picture.height > bytes.size())
        throw std::runtime_error("a BMP file cut short");
    picture.bgra.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = bytes.data() + file_header.bfOffBits + stride * (bottom_up ? picture.height - 1 - y : y);
        std::uint8_t* out = picture.bgra.data() + static_cast<std::size_t>(y) * picture.width * 4;
        for (int x = 0; x < picture.width; ++x) {
            out[x * 4 + 0] = row[x * pixel + 0];
            out[x * 4 + 1] = row[x * pixel + 1];
            out[x * 4 + 2] = row[x * pixel + 2];
            out[x * 4 + 3] = 255;
        }
    }
    return picture;
}

BITMAPINFO top_down_info(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The screen's pixels of a rectangle, as a player sees them (top-down, 4 bytes a pixel).
Picture grab_screen(int left, int top, int width, int height) {
    if (width <= 0 || height <= 0) throw std::runtime_error("an empty rectangle");
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = top_down_info(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    Picture picture;
    if (copied && bits) {
        picture.width = width;
        picture.height = height;
        const auto* begin = static_cast<const std::uint8_t*>(bits);
        picture.bgra.assign(begin, begin + static_cast<std::size_t>(width) * height * 4);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (picture.bgra.empty()) throw std::runtime_error("BitBlt from the screen failed");
    return picture;
}

void write_bmp(const Picture& picture, const std::string& utf8_path) {
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
    BITMAPFILEHEADER file_header{};
    BITMAPINFOHEADER info{};
    file_header.bfType = 0x4D42;
    file_header.bfOffBits = sizeof(file_header) + sizeof(info);
    file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits + stride * picture.height);
    info.biSize = sizeof(info);
    info.biWidth = picture.width;
    info.biHeight = -picture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    FILE* file = _wfopen(wide(utf8_path).c_str(), L"wb");
    if (!file) throw std::runtime_error("cannot write " + utf8_path);
    std::fwrite(&file_header, sizeof(file_header), 1, file);
    std::fwrite(&info, sizeof(info), 1, file);
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.bgra.data() + static_cast<std::size_t>(y) * picture.width * 4;
        for (int x = 0; x < picture.width; ++x) std::memcpy(&row[static_cast<std::size_t>(x) * 3], in + x * 4, 3);
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
}

// ---- the window -----------------------------------------------------------------------------

RECT client_on_screen() {
    RECT client{};
    GetClientRect(window.handle, &client);
    POINT origin{0, 0};
    ClientToScreen(window.handle, &origin);
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void paint(HDC dc) {
    RECT client{};
    GetClientRect(window.handle, &client);
    if (window.black || window.picture.bgra.empty()) {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return;
    }
    BITMAPINFO info = top_down_info(window.picture.width, window.picture.height);
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, window.picture.width, window.picture.height,
                  window.picture.bgra.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// True when most of five points of the client area show on the screen what was painted there,
// so that an answer to `show` means the player sees the picture.
bool on_screen() {
    const RECT area = client_on_screen();
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    const Picture screen = grab_screen(area.left, area.top, width, height);
    const int points[][2] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}, {2, 2}};
    int matching = 0;
    for (const auto& point : points) {
        const int x = width * point[0] / 4, y = height * point[1] / 4;
        const std::uint8_t* seen = &screen.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        std::uint8_t expected[3] = {0, 0, 0};
        if (!window.black && !window.picture.bgra.empty()) {
            const int px = x * window.picture.width / width, py = y * window.picture.height / height;
            std::memcpy(expected, &window.picture.bgra[(static_cast<std::size_t>(py) * window.picture.width + px) * 4], 3);
        }
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(seen[c]) - int(expected[c])) <= 24;
        matching += close;
    }
    return matching >= 3;
}

// Repaints now, then waits (at most 10 s: a new Wine prefix maps its first window slowly)
// until the screen shows it.
std::string repaint() {
    InvalidateRect(window.handle, nullptr, FALSE);
    UpdateWindow(window.handle);
    GdiFlush();
    // Bounded by time, not attempts: on a busy machine one look at a large window takes long.
    const ULONGLONG until = GetTickCount64() + 10000;
    do {
        if (on_screen()) return "ok shown";
        Sleep(50);
    } while (GetTickCount64() < until);
    return "ok painted, not seen on the screen";
}

std::string count_pixels(std::istringstream& in) {
    int left, top, width, height, red, green, blue, tolerance;
    if (!(in >> left >> top >> width >> height >> red >> green >> blue >> tolerance))
        return "error count L T W H R G B TOLERANCE";
    const Picture screen = grab_screen(left, top, width, height);
    long count = 0;
    int min_x = -1, min_y = -1, max_x = -1, max_y = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &screen.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            if (std::abs(p[2] - red) > tolerance || std::abs(p[1] - green) > tolerance || std::abs(p[0] - blue) > tolerance)
                continue;
            if (count++ == 0) {
                min_x = max_x = x;
                min_y = max_y = y;
            }
            min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    }
    std::ostringstream out;
    out << "ok " << count;
    if (count == 0)
        out << " -1 -1 -1 -1";
    else
        out << ' ' << left + min_x << ' ' << top + min_y << ' ' << left + max_x << ' ' << top + max_y;
    return out.str();
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    auto& rects = *reinterpret_cast<std::vector<std::pair<bool, RECT>>*>(context);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) rects.emplace_back((info.dwFlags & MONITORINFOF_PRIMARY) != 0, info.rcMonitor);
    return TRUE;
}

struct TitledWindows {
    std::wstring title;
    std::vector<RECT> found;
};

BOOL CALLBACK add_titled_window(HWND handle, LPARAM context) {
    auto& search = *reinterpret_cast<TitledWindows*>(context);
    if (!IsWindowVisible(handle) || IsIconic(handle)) return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(handle, title, 256);
    RECT rect{};
    if (search.title == title && GetWindowRect(handle, &rect)) search.found.push_back(rect);
    return TRUE;
}

// What the system itself says is shown, for what Wine cannot show without a window manager (a
// minimised window's last picture stays on the X screen, and what lay on it too).
std::string windows_titled(const std::string& title) {
    TitledWindows search{wide(title), {}};
    EnumWindows(add_titled_window, reinterpret_cast<LPARAM>(&search));
    std::ostringstream out;
    out << "ok";
    for (std::size_t i = 0; i < search.found.size(); ++i) {
        const RECT& r = search.found[i];
        out << (i ? ";" : " ") << r.left << ' ' << r.top << ' ' << r.right - r.left << ' ' << r.bottom - r.top;
    }
    return out.str();
}

std::string monitors() {
    std::vector<std::pair<bool, RECT>> rects;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&rects));
    std::stable_sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::ostringstream out;
    out << "ok";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RECT& r = rects[i].second;
        out << (i ? ";" : " ") << r.left << ' ' << r.top << ' ' << r.right - r.left << ' ' << r.bottom - r.top;
    }
    return out.str();
}

void send_key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

// Runs one command on the window's thread.
std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "show") {
        std::string path;
        std::getline(in >> std::ws, path);
        window.picture = read_bmp(path);
        window.black = false;
        return repaint();
    }
    if (verb == "black") {
        window.black = true;
        return repaint();
    }
    if (verb == "client") {
        const RECT area = client_on_screen();
        std::ostringstream out;
        out << "ok " << area.left << ' ' << area.top << ' ' << area.right - area.left << ' ' << area.bottom - area.top;
        return out.str();
    }
    if (verb == "pointer") {
        int x, y;
        if (!(in >> x >> y)) return "error pointer X Y";
        if (!SetCursorPos(x, y)) return "error SetCursorPos failed";
        POINT at{};
        GetCursorPos(&at);
        return "ok " + std::to_string(at.x) + " " + std::to_string(at.y);
    }
    if (verb == "key") {
        int key;
        std::string direction;
        if (!(in >> key >> direction) || (direction != "down" && direction != "up")) return "error key VK down|up";
        send_key(static_cast<WORD>(key), direction == "down");
        return "ok";
    }
    if (verb == "hide" || verb == "unhide" || verb == "minimise" || verb == "restore") {
        const int how = verb == "hide" ? SW_HIDE : verb == "unhide" ? SW_SHOW : verb == "minimise" ? SW_MINIMIZE : SW_RESTORE;
        ShowWindow(window.handle, how);
        if (how == SW_SHOW || how == SW_RESTORE) {
            SetForegroundWindow(window.handle);
            return repaint();
        }
        return "ok";
    }
    if (verb == "foreground") {
        BringWindowToTop(window.handle);
        SetForegroundWindow(window.handle);
        return GetForegroundWindow() == window.handle ? "ok" : "ok not the foreground window";
    }
    if (verb == "count") return count_pixels(in);
    if (verb == "grab") {
        int left, top, width, height;
        std::string path;
        if (!(in >> left >> top >> width >> height) || !std::getline(in >> std::ws, path)) return "error grab L T W H PATH";
        write_bmp(grab_screen(left, top, width, height), path);
        return "ok";
    }
    if (verb == "monitors") return monitors();
    if (verb == "windows") {
        std::string title;
        std::getline(in >> std::ws, title);
        return windows_titled(title);
    }
    if (verb == "quit") {
        DestroyWindow(window.handle);
        return "ok";
    }
    return "error unknown command '" + verb + "'";
}

LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(handle, &ps);
        paint(dc);
        EndPaint(handle, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case COMMAND_MESSAGE: {
        auto& exchange = *reinterpret_cast<std::pair<std::string, std::string>*>(lparam);
        try {
            exchange.second = run(exchange.first);
        } catch (const std::exception& error) {
            exchange.second = std::string("error ") + error.what();
        }
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(handle, message, wparam, lparam);
    }
}

void make_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (auto set = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
            if (set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))  // per monitor, version 2
                return;
        }
    }
    SetProcessDPIAware();
}

int usage(const char* message) {
    std::fprintf(stderr, "game_stand_in: %s\nusage: game_stand_in [--title TEXT] [--windowed] --client WxH --at X,Y\n",
                 message);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring title = L"League of Legends (TM) Client";
    bool windowed = false;
    int width = 0, height = 0, left = 0, top = 0;
    bool sized = false, placed = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == L"--windowed") {
            windowed = true;
        } else if (argument == L"--title" && has_value) {
            title = argv[++i];
        } else if (argument == L"--client" && has_value) {
            sized = std::swscanf(argv[++i], L"%dx%d", &width, &height) == 2 && width > 0 && height > 0;
        } else if (argument == L"--at" && has_value) {
            placed = std::swscanf(argv[++i], L"%d,%d", &left, &top) == 2;
        } else {
            return usage("unknown argument");
        }
    }
    if (!sized || !placed) return usage("--client and --at are required");
    make_dpi_aware();

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    RegisterClassExW(&window_class);
    const DWORD style = windowed ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    RECT frame{left, top, left + width, top + height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    window.handle = CreateWindowExW(0, CLASS_NAME, title.c_str(), style, frame.left, frame.top, frame.right - frame.left,
                                    frame.bottom - frame.top, nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window.handle) return usage("CreateWindowExW failed");
    ShowWindow(window.handle, SW_SHOW);
    SetForegroundWindow(window.handle);
    UpdateWindow(window.handle);
    // Whatever the title bar's height at this DPI, the client area is where it was asked for.
    const RECT area = client_on_screen();
    if (area.left != left || area.top != top)
        SetWindowPos(window.handle, nullptr, frame.left + (left - area.left), frame.top + (top - area.top), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);

    // Commands are read on a thread of their own and run on the window's thread.
    std::thread reader([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::pair<std::string, std::string> exchange{line, {}};
            SendMessageW(window.handle, COMMAND_MESSAGE, 0, reinterpret_cast<LPARAM>(&exchange));
            std::cout << (exchange.second.empty() ? "error the window is gone" : exchange.second) << std::endl;
            if (line == "quit") return;
        }
        PostMessageW(window.handle, WM_CLOSE, 0, 0);  // standard input closed: the game ends
    });
    std::cout << "ready" << std::endl;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    reader.detach();
    std::fflush(stdout);
    ExitProcess(0);
}
