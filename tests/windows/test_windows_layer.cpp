// The Windows platform layer against the real Windows API (run under Wine here): the game
// window search, GDI capture, the cursor, the Escape key, native placement, the registry
// probe, process command lines, hidden child processes, UTF-8 arguments and environment, and
// Unicode paths under an ANSI code page that cannot hold them.
//
// The executable is also its own child process: `--print TEXT`, `--echo-args ARGS...` and
// `--sleep MS` are what the process tests start; `--bench-capture` times GDI capture by hand.
#include "app/overlays/native_placement.h"
#include "augment_recognition/capture_exclusion.h"
#include "augment_recognition/cursor.h"
#include "augment_recognition/desktop.h"
#include "augment_recognition/key_state.h"
#include "common/file_sync.h"
#include "common/process_io.h"
#include "common/shared_library.h"
#include "common/text_paths.h"
#include "league_client/credentials.h"
#include "league_client/hidden_process.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lanzhou;
using recognition::Rect;

// GetModuleFileNameW with a null module names the running executable. It returns the number of
// characters written without the terminator, so the resize cuts the MAX_PATH buffer down to the
// real text; a failed call returns 0 and leaves the path empty.
std::wstring self_path() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// Passes through a filesystem path because that is what utf8_from_path takes. The tests use it on
// whole command lines too, not just on paths.
std::string utf8(const std::wstring& text) { return utf8_from_path(std::filesystem::path(text)); }

// Lets the windows handle what the system sent them.
void pump(int milliseconds = 200) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The queue is drained at least once, even for a duration of zero, and again after every 10 ms
    // sleep, so messages that arrive late in the period are handled too.
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (std::chrono::steady_clock::now() < until);
}

// Lets the windows handle what the system sent them until `done` holds, for at most five
// seconds: the X server behind Wine may lag on a loaded machine. True when it held.
template <typename Done>
bool pump_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping, and one that comes true during the last 20 ms pump still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        pump(20);
    }
    return true;
}

const wchar_t* window_class() {
    // The static initialiser registers the class once per process, however many windows are made;
    // registering the same name again would fail. The returned pointer refers to a string literal,
    // so it stays valid after the local WNDCLASSW is gone.
    static const wchar_t* name = [] {
        WNDCLASSW type{};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        type.lpszClassName = L"LanzhouTestWindow";
        RegisterClassW(&type);
        return type.lpszClassName;
    }();
    return name;
}

// A top-level window whose client area is `client` in screen pixels.
class TestWindow {
public:
    // AdjustWindowRectEx grows the wanted client area by the borders and caption of the style, so
    // the client area, not the frame, lands on `client`. For a bare WS_POPUP nothing is added and
    // both rectangles are the same.
    TestWindow(const std::wstring& title, const Rect& client, bool visible = true, DWORD style = WS_OVERLAPPEDWINDOW,
               DWORD extended_style = WS_EX_TOPMOST) {
        RECT outer{client.left, client.top, client.right(), client.bottom()};
        AdjustWindowRectEx(&outer, style, FALSE, extended_style);
        handle_ = CreateWindowExW(extended_style, window_class(), title.c_str(), style, outer.left, outer.top,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // Shown without activation, so making a window does not move the focus; the tests that
        // depend on the foreground window set it themselves. With `visible` false the window
        // exists but stays hidden, as the style holds no WS_VISIBLE.
        if (visible) ShowWindow(handle_, SW_SHOWNOACTIVATE);
        pump();
    }
    // Windows lets only the thread that created a window destroy it, so a TestWindow must end on
    // the thread that made it. The short pump lets the removal take effect before the next search
    // or capture.
    ~TestWindow() {
        DestroyWindow(handle_);
        pump(50);
    }
    HWND handle() const { return handle_; }

private:
    HWND handle_ = nullptr;
};

// The title the game windows are given. Other windows in these tests differ from it in their
// title, not in their window class, which they all share.
const std::wstring GAME = L"League of Legends (TM) Client";

TEST(GameWindowSearch, FindsTheClientAreaOfTheLargestVisibleGameWindow) {
    {
        TestWindow game(GAME, {100, 50, 1280, 720});
        TestWindow small(GAME, {30, 30, 640, 360});
        TestWindow hidden(GAME, {0, 0, 1600, 900}, false);
        TestWindow other(L"记事本", {0, 0, 1600, 900});
        // The hidden window and the one with another title both cover 1600x900, more than the
        // expected 1280x720, so size alone would pick wrongly. Of the two visible game windows,
        // 921,600 pixels beat 230,400.
        EXPECT_EQ(recognition::find_game_window(), (Rect{100, 50, 1280, 720}));
        // The title differs from GAME in letter case and in its ending, so the search has to
        // accept it without an exact match. Its 1440x810 client area then outranks the 1280x720
        // window.
        TestWindow larger(L"league of legends client (测试)", {200, 100, 1440, 810});
        EXPECT_EQ(recognition::find_game_window(), (Rect{200, 100, 1440, 810}));
        // A borderless game minimised is not on the screen, whatever size it keeps: the other
        // window is the game.
        TestWindow borderless(GAME, {0, 0, 1920, 1080}, true, WS_POPUP);
        EXPECT_EQ(recognition::find_game_window(), (Rect{0, 0, 1920, 1080}));
        ShowWindow(borderless.handle(), SW_MINIMIZE);
        // Minimising can take effect late, so the search is repeated only once Windows reports the
        // window as iconic. A failed assertion still runs the TestWindow destructors, so no window
        // is left for the next test.
        ASSERT_TRUE(pump_until([&] { return IsIconic(borderless.handle()) != FALSE; }));
        EXPECT_EQ(recognition::find_game_window(), (Rect{200, 100, 1440, 810}));
    }
    // The block above has ended and destroyed its windows, so the search must now give an empty
    // result rather than an empty rectangle.
    EXPECT_EQ(recognition::find_game_window(), std::nullopt);
}

TEST(GameWindowSearch, TellsWhetherTheGameIsTheForegroundWindow) {
    TestWindow game(GAME, {100, 50, 1280, 720});
    SetForegroundWindow(game.handle());
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == game.handle(); }));
    EXPECT_EQ(recognition::game_window_in_foreground(), std::optional(true));
    TestWindow other(L"记事本", {0, 0, 640, 360});
    SetForegroundWindow(other.handle());
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other.handle(); }));
    // The game window still exists but lacks the focus, so the answer must be a present false,
    // which is different from an empty optional.
    EXPECT_EQ(recognition::game_window_in_foreground(), std::optional(false));
}

TEST(GdiCapture, ReturnsThePaintedPixelsAndThePrimaryMonitor) {
    auto grabber = recognition::create_screen_grabber();
    const Rect monitor = grabber->primary_monitor();
    // Windows places the primary monitor's top left corner at the origin of the virtual screen.
    // The width check means that this test needs a screen at least 1280 pixels wide.
    EXPECT_EQ(monitor.left, 0);
    EXPECT_EQ(monitor.top, 0);
    EXPECT_GE(monitor.width, 1280);

    // Both sides are below 256, so x and y each fit in one colour byte and every pixel of the
    // pattern is unique. The pixel at x = 5, y = 7 is 0xC80705, stored in memory as 05 07 C8 00:
    // blue, green, red, unused.
    const Rect area{300, 200, 64, 48};
    TestWindow window(L"pattern", area, true, WS_POPUP);
    // A pattern that encodes each pixel's place: blue = x, green = y, red = 200.
    std::vector<std::uint32_t> pattern(static_cast<std::size_t>(area.width * area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            pattern[static_cast<std::size_t>(y * area.width + x)] =
                0xC80000u | (static_cast<unsigned>(y) << 8) | static_cast<unsigned>(x);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so the first row of `pattern` is the top row
    // on screen. With a positive height the image would be drawn upside down and the green check
    // would fail.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), area.width, -area.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = GetDC(window.handle());
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(area.width), static_cast<DWORD>(area.height), 0, 0, 0,
                      static_cast<UINT>(area.height), pattern.data(), &info, DIB_RGB_COLORS);
    // GDI may batch drawing calls; the flush makes it carry them out before the grabs begin.
    GdiFlush();
    ReleaseDC(window.handle(), dc);
    ValidateRect(window.handle(), nullptr);  // nothing left to repaint over the pattern

    // The drawing reaches the screen when the window's surface is flushed.
    int wrong = -1;
    // Each attempt takes a fresh grab and restarts the count, so after a timeout `wrong` describes
    // the last grab of the right size. The result of the wait is not used, because the expectation
    // below reports the count.
    pump_until([&] {
        const recognition::BgraView view = grabber->grab(area);
        if (view.width != area.width || view.height != area.height) return false;
        wrong = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                // Rows are found through the view's stride, since they may be longer than width *
                // 4 bytes.
                const std::uint8_t* pixel =
                    view.pixels + static_cast<std::size_t>(y) * view.stride + static_cast<std::size_t>(x) * 4;
                // Adds one for each pixel with a wrong blue, green or red byte. The fourth byte is
                // ignored, because it carries no colour.
                wrong += pixel[0] != x || pixel[1] != y || pixel[2] != 200;
            }
        return wrong == 0;
    });
    EXPECT_EQ(wrong, 0) << "-1: the grab was not of the asked size";
}

TEST(Desktop, CursorEscapeKeyAndNativePlacement) {
    ASSERT_TRUE(SetCursorPos(321, 123));
    // A timeout is not checked here: the expectation that follows then fails and prints the
    // position actually read.
    pump_until([] { return recognition::cursor_position() == recognition::ScreenPoint{321, 123}; });
    EXPECT_EQ(recognition::cursor_position(), (recognition::ScreenPoint{321, 123}));

    // Injects one key event for the whole session, then waits until the probe reports the new
    // state. Each press needs its matching release, or Escape would stay down for whatever runs
    // next.
    auto escape = [](bool down) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_ESCAPE;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof(INPUT));
        pump_until([down] { return recognition::escape_key_down() == down; });
    };
    EXPECT_FALSE(recognition::escape_key_down());
    escape(true);
    EXPECT_TRUE(recognition::escape_key_down());
    // The key is still down after a pause without new events, so the probe must report the held
    // state and not just the moment of the press.
    pump(100);
    EXPECT_TRUE(recognition::escape_key_down()) << "held";
    escape(false);
    EXPECT_FALSE(recognition::escape_key_down());

    // The game has the focus; the overlay, hidden and not yet topmost, is placed over it: shown,
    // topmost, and the game keeps the focus.
    TestWindow game(GAME, {100, 50, 800, 450}, true, WS_OVERLAPPEDWINDOW, 0);
    SetForegroundWindow(game.handle());
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == game.handle(); }));
    // Made hidden and with no extended style, so the visibility and the topmost flag checked below
    // can come only from the placement call.
    TestWindow window(L"overlay", {0, 0, 200, 100}, false, WS_POPUP, 0);
    ASSERT_TRUE(app::place_native_window(reinterpret_cast<std::uintptr_t>(window.handle()), 123, 45, 640, 360));
    RECT placed{};
    // The rectangle is read again on every pass, because the move may reach the window late. As a
    // popup has no frame, its window rectangle must equal the requested 640x360 at (123, 45).
    pump_until([&] {
        GetWindowRect(window.handle(), &placed);
        return placed.left == 123 && placed.top == 45 && placed.right - placed.left == 640;
    });
    EXPECT_EQ(placed.left, 123);
    EXPECT_EQ(placed.top, 45);
    EXPECT_EQ(placed.right - placed.left, 640);
    EXPECT_EQ(placed.bottom - placed.top, 360);
    EXPECT_TRUE(IsWindowVisible(window.handle()));
    EXPECT_TRUE(GetWindowLongW(window.handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Gives a late activation time to arrive, so that an overlay which takes the focus with a
    // delay is noticed as well.
    pump(100);
    EXPECT_EQ(GetForegroundWindow(), game.handle()) << "the overlay took the focus";
    EXPECT_FALSE(app::place_native_window(0, 0, 0, 10, 10));
}

// Exclusion from captures is claimed only when the system kept it on the window.
TEST(CaptureExclusion, ClaimedOnlyWhenTheSystemKeepsIt) {
    EXPECT_FALSE(recognition::exclude_from_capture(0));
    TestWindow tool(L"tool", {200, 150, 320, 200}, true, WS_OVERLAPPEDWINDOW, 0);
    const bool excluded = recognition::exclude_from_capture(reinterpret_cast<std::uintptr_t>(tool.handle()));
    // Starts at zero, so if the query fails the test expects the claim to be false. The test
    // passes on systems that keep the exclusion and on those that refuse it; what must hold is
    // that the returned claim agrees with the affinity read back.
    DWORD affinity = 0;
    GetWindowDisplayAffinity(tool.handle(), &affinity);
    EXPECT_EQ(excluded, affinity == 0x11) << "affinity " << affinity;
}

TEST(RegistryProbe, ReadsTheInstallFolderStoredAsTextOfEitherKind) {
    const wchar_t* key_path = L"Software\\Tencent\\LOL";
    // Clears what an earlier run may have left, so that the next check really sees a missing key,
    // which must give an empty list.
    RegDeleteKeyW(HKEY_CURRENT_USER, key_path);
    EXPECT_TRUE(lcu::windows_registry_lockfiles().empty());

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // One stored value and the lockfile paths expected from it. The order counts, as the vectors
    // are compared element by element: the LeagueClient subfolder comes before the install folder
    // itself.
    struct Case {
        DWORD type;
        std::wstring value;
        std::vector<std::string> lockfiles;
    };
    // %USERPROFILE% is expected back unexpanded. The binary case holds ordinary path text and is
    // still refused, so it is the value's type that decides.
    const std::vector<Case> cases{
        {REG_SZ, L"D:\\游戏\\英雄联盟", {"D:\\游戏\\英雄联盟\\LeagueClient\\lockfile", "D:\\游戏\\英雄联盟\\lockfile"}},
        {REG_EXPAND_SZ,
         L"%USERPROFILE%\\LOL",
         {"%USERPROFILE%\\LOL\\LeagueClient\\lockfile", "%USERPROFILE%\\LOL\\lockfile"}},
        {REG_BINARY, L"D:\\LOL", {}},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same InstallPath value. The size is in bytes and includes the
        // terminator: the 6 characters of D:\LOL give (6 + 1) * 2 = 14.
        RegSetValueExW(key, L"InstallPath", 0, c.type, reinterpret_cast<const BYTE*>(c.value.c_str()),
                       static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t)));
        std::vector<std::string> found;
        for (const auto& path : lcu::windows_registry_lockfiles()) found.push_back(utf8_from_path(path));
        EXPECT_EQ(found, c.lockfiles) << c.type;
    }
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, key_path);
}

TEST(ChildProcesses, CommandLineOutputTimeLimitAndArguments) {
    // The exact command line of a running process, Chinese included.
    const std::wstring command = L"\"" + self_path() + L"\" --sleep 5000 岚舟助手 \"a b\"";
    // CreateProcessW may write into its command line buffer, so it gets a copy and `command` stays
    // intact for the comparison.
    std::wstring writable = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    std::optional<std::string> read;
    // Both a missing and an empty answer mean that the command line is not readable yet. There are
    // at most 100 tries, 100 ms apart.
    for (int attempt = 0; attempt < 100 && (!read || read->empty()); ++attempt) {  // until the child has started
        read = lcu::native_process_command_line(process.dwProcessId);
        if (!read || read->empty()) Sleep(100);
    }
    EXPECT_EQ(read, utf8(command));
    // Ends the child at once instead of waiting out its sleep. The process and thread handles
    // belong to this test, and both have to be closed.
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // No running process is expected to have this id, so the lookup must give an empty optional
    // and not an empty string.
    EXPECT_EQ(lcu::native_process_command_line(0xFFFFFFF0u), std::nullopt);

    // Output, and arguments that need quoting, back through CommandLineToArgvW as UTF-8.
    const std::string self = utf8(self_path());
    // The --print mode adds no line feed, so the captured output must match the argument byte for
    // byte.
    const auto printed = lcu::run_hidden_process(self, {"--print", "岚舟助手 OK"});
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->exit_status, 0);
    EXPECT_EQ(printed->output, "岚舟助手 OK");
    // Each argument tests a quoting rule: a space needs quotes, an inner quote needs a backslash,
    // a trailing backslash would escape the closing quote unless doubled, and an empty argument
    // disappears unless written as a pair of quotes.
    const std::vector<std::string> arguments{"岚舟", "a b", "say \"hi\"", "C:\\dir with space\\", ""};
    std::vector<std::string> echo{"--echo-args"};
    echo.insert(echo.end(), arguments.begin(), arguments.end());
    const auto echoed = lcu::run_hidden_process(self, echo);
    ASSERT_TRUE(echoed);
    std::string expected;
    // The child ends each argument with a line feed, so the empty last one shows up as a lone line
    // feed and its loss would change the output.
    for (const auto& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(echoed->output, expected);

    // A child over its time limit is ended and reported as absent.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lcu::run_hidden_process(self, {"--sleep", "20000"}, std::chrono::milliseconds(500)), std::nullopt);
    // The child would sleep for 20 s, so finishing within 15 s shows that the 500 ms limit ended
    // the wait. The wide margin allows for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    // So is one stopped from outside, well before its 10 s limit.
    std::atomic<bool> stop{false};
    // The call below is not handed this object; the predicate works on it from outside for as long
    // as `scope` lives. `stop` is declared first and so outlives the predicate that refers to it,
    // and it is atomic because another thread sets it.
    lcu::ChildProcessInterruption scope([&] { return stop.load(); });
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop = true;
    });
    const auto interrupted = std::chrono::steady_clock::now();
    EXPECT_EQ(lcu::run_hidden_process(self, {"--sleep", "20000"}), std::nullopt);
    // The thread must be joined before its object is destroyed, or the program would terminate.
    stopper.join();
    // 8 s is less than both the default limit and the child's 20 s sleep, so only the stop request
    // can explain a return this early.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(8));
}

TEST(ChildProcesses, PowerShellIsStartedFromTheSystemFolderOnly) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(lcu::powershell_program(),
              utf8(std::wstring(system, length)) + "\\WindowsPowerShell\\v1.0\\powershell.exe");

    // A powershell.exe planted in the current folder is never the one started.
    const auto folder = std::filesystem::path(self_path()).parent_path() / L"岚舟-planted";
    std::filesystem::create_directories(folder);
    // The planted program is a copy of this test executable. Started in place of PowerShell, it
    // gives itself away by answering "planted" through its child modes.
    std::filesystem::copy_file(self_path(), folder / L"powershell.exe",
                               std::filesystem::copy_options::overwrite_existing);
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process and is one of the places Windows may search
    // for a program given without a path. It is put back before the cleanup, since Windows does
    // not delete a folder that is in use as the current one.
    std::filesystem::current_path(folder);
    const auto run = lcu::run_hidden_process(lcu::powershell_program(), {"--print", "planted"});
    // The credential discovery's process query, every 1.5 s while no client is found.
    const auto found = lcu::credentials_from_process();
    std::filesystem::current_path(previous);
    // A run that gives no result passes too; only the planted program's own answer is a failure.
    // The same holds for the credentials, whose password would be the token printed by the
    // -NoProfile mode.
    EXPECT_FALSE(run && run->output == "planted");
    EXPECT_FALSE(found && found->credentials.password == "planted");
    std::filesystem::remove_all(folder);
}

TEST(UnicodeText, PathsAndEnvironmentUnderANarrowCodePage) {
    // 65001 is the UTF-8 code page. Under it, a conversion through the narrow code page would keep
    // the Chinese text, and the checks below would prove nothing.
    EXPECT_NE(GetACP(), 65001u) << "run under a code page that cannot hold Chinese";

    // Beside the program: a new Wine prefix makes its Temp folder only later.
    const auto folder = std::filesystem::path(self_path()).parent_path() / path_from_utf8("岚舟");
    std::filesystem::create_directories(folder);
    const auto file = folder / path_from_utf8("ocr_layout.json");
    const std::string bytes = "{\"name\": \"岚舟\"}\n";
    // The wide open call keeps the folder name out of the ANSI code page. Binary mode keeps the
    // line feed as one byte, so the text read back can equal `bytes`.
    std::FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // The sync needs the stream still open, so it comes before fclose.
    EXPECT_TRUE(sync_file_to_disk(out));
    std::fclose(out);
    {
        // The reader lives in its own block so that the file is closed before the folder is
        // removed; Windows would refuse to delete it while this stream holds it open.
        std::ifstream in(file, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        EXPECT_EQ(read.str(), bytes);
    }
    EXPECT_EQ(utf8_from_path(file.filename()), "ocr_layout.json");
    EXPECT_NE(utf8_from_path(file).find("岚舟"), std::string::npos);
    std::filesystem::remove_all(folder);

    // SetEnvironmentVariableW changes the process environment but not the C runtime's copy, so
    // environment_utf8 has to ask Windows to see the change. The three steps tell apart a set
    // variable, an empty one and, after the null value deletes it, a missing one.
    ASSERT_TRUE(SetEnvironmentVariableW(L"LANZHOU_TEST_TEXT", L"C:\\用户\\岚舟\\lockfile"));
    EXPECT_EQ(environment_utf8("LANZHOU_TEST_TEXT"), "C:\\用户\\岚舟\\lockfile");
    ASSERT_TRUE(SetEnvironmentVariableW(L"LANZHOU_TEST_TEXT", L""));
    EXPECT_EQ(environment_utf8("LANZHOU_TEST_TEXT"), "");
    SetEnvironmentVariableW(L"LANZHOU_TEST_TEXT", nullptr);
    EXPECT_EQ(environment_utf8("LANZHOU_TEST_TEXT"), std::nullopt);
}

TEST(FileSync, ANewFileIsMadeOnlyWhereNothingIs) {
    const auto folder = std::filesystem::path(self_path()).parent_path() / path_from_utf8("岚舟-sync");
    std::filesystem::create_directories(folder);
    const auto target = folder / path_from_utf8("ocr_layout.json");
    // Two calls for the same target must give different names, both in the target's folder. With
    // process id 1234 each name would begin with "ocr_layout.json.1234."; rfind from position 0
    // returns 0 only for such a prefix.
    const auto first = temporary_path_beside(target);
    const auto second = temporary_path_beside(target);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), folder);
    EXPECT_EQ(
        utf8_from_path(first.filename()).rfind("ocr_layout.json." + std::to_string(GetCurrentProcessId()) + ".", 0),
        0u);

    std::FILE* out = create_new_file(first);
    ASSERT_NE(out, nullptr);
    EXPECT_GE(std::fputs("new", out), 0);
    EXPECT_TRUE(sync_file_to_disk(out));
    std::fclose(out);
    // Cleared so that the EEXIST checked below has to come from the failed creation and not from
    // an earlier call.
    errno = 0;
    EXPECT_EQ(create_new_file(first), nullptr);  // never reused
    EXPECT_EQ(errno, EEXIST);
    // A folder in the way must be reported as already existing, just like a file.
    std::filesystem::create_directory(second);
    EXPECT_EQ(create_new_file(second), nullptr);
    EXPECT_EQ(errno, EEXIST);
    {
        std::ifstream in(first, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        // The refused second creation must have left the first file's content untouched.
        EXPECT_EQ(read.str(), "new");
    }
    EXPECT_TRUE(sync_folder_to_disk(folder));
    std::filesystem::remove_all(folder);
}

TEST(SharedLibrary, OpensADllFindsItsFunctionsAndSaysWhyNot) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    std::string error;
    void* kernel = open_shared_library(std::filesystem::path(system) / L"kernel32.dll", error);
    ASSERT_NE(kernel, nullptr) << error;
    // The looked-up address has no type, so the cast must state the exact signature and the WINAPI
    // calling convention.
    auto tick_count = reinterpret_cast<DWORD(WINAPI*)()>(shared_library_function(kernel, "GetTickCount", error));
    ASSERT_NE(tick_count, nullptr) << error;
    EXPECT_GT(tick_count(), 0u);
    EXPECT_EQ(shared_library_function(kernel, "NoSuchFunction", error), nullptr);
    // The same `error` string serves every call, so it is checked right after the call that should
    // have filled it. The system's error number is expected in parentheses in the text.
    EXPECT_NE(error.find("(127)"), std::string::npos) << error;  // ERROR_PROC_NOT_FOUND
    close_shared_library(kernel);

    // A missing file, and a file that is no DLL, in a folder whose name needs Unicode.
    const auto folder = std::filesystem::path(self_path()).parent_path() / path_from_utf8("岚舟库");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(open_shared_library(folder / L"missing.dll", error), nullptr);
    EXPECT_NE(error.find("(126)"), std::string::npos) << error;  // ERROR_MOD_NOT_FOUND
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the loader opens it.
    std::ofstream(folder / L"text.dll") << "not a library\n";
    EXPECT_EQ(open_shared_library(folder / L"text.dll", error), nullptr);
    EXPECT_NE(error.find("(193)"), std::string::npos) << error;  // ERROR_BAD_EXE_FORMAT
    // The Windows message for this error contains a %1 placeholder for the file name; it must not
    // reach the reader unfilled.
    EXPECT_EQ(error.find("%1"), std::string::npos) << error;
    std::filesystem::remove_all(folder);

    // Looked for by name where the system looks for a program's DLLs.
    EXPECT_EQ(missing_libraries({"kernel32.dll", "no_such_runtime_140.dll", "user32.dll"}),
              (std::vector<std::string>{"no_such_runtime_140.dll"}));
}

// The child modes; nothing else is printed in them.
int child_main(const std::vector<std::string>& arguments) {
    // Reading the first argument unchecked relies on main, which calls this function only with a
    // non-empty list.
    if (arguments[0] == "-NoProfile") {  // started as powershell.exe: answers as a client would
        // The four backslashes in the source print as two, which JSON reads as one.
        std::printf(
            "{\"CommandLine\": \"LeagueClientUx.exe --app-port=4242 --remoting-auth-token=planted\", "
            "\"ExecutablePath\": \"C:\\\\planted\\\\LeagueClientUx.exe\"}");
        return 0;
    }
    if (arguments[0] == "--print" && arguments.size() == 2) {
        // Written by length and without a line feed, so the parent receives exactly the argument.
        std::fwrite(arguments[1].data(), 1, arguments[1].size(), stdout);
        return 0;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // line feeds as written
    if (arguments[0] == "--echo-args") {
        for (std::size_t i = 1; i < arguments.size(); ++i) std::printf("%s\n", arguments[i].c_str());
        return 0;
    }
    if (arguments[0] == "--bench-capture") {  // by hand: the median of 30 full-screen grabs
        auto grabber = recognition::create_screen_grabber();
        const Rect screen = grabber->primary_monitor();
        std::vector<double> milliseconds;
        for (int i = 0; i < 30; ++i) {
            const auto start = std::chrono::steady_clock::now();
            grabber->grab(screen);
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        // With 30 sorted times there are two middle values; index 15 is the upper one.
        std::printf("GDI capture %dx%d: median %.1f ms\n", screen.width, screen.height, milliseconds[15]);
        return 0;
    }
    // More arguments than the time are allowed, because the command line test adds text after it
    // that only the parent reads back.
    if (arguments[0] == "--sleep" && arguments.size() >= 2) {
        Sleep(static_cast<DWORD>(std::stoul(arguments[1])));
        return 0;
    }
    // An unknown mode, or one with too few arguments, ends with status 2 and prints nothing.
    return 2;
}

}  // namespace

// The arguments come back as UTF-8 without the program name, so the first one is the mode. No
// arguments, or a first one such as --gtest_filter=..., runs the tests; anything else is taken as
// a child mode, so a GoogleTest flag has to come first.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments = lanzhou::process_arguments(argc, argv);
    if (!arguments.empty() && arguments[0].rfind("--gtest", 0) != 0) return child_main(arguments);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
