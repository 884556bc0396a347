// serve_release as built, serving a folder on 127.0.0.1 and asked over real HTTP.
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lanzhou::testing {
namespace {

// A port nobody listened on a moment ago.
int unused_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// The program serving `root`, stopped with the object.
class ServedFolder {
public:
    explicit ServedFolder(const std::filesystem::path& root, std::vector<std::string> options = {}) {
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = unused_port();
            const std::string program = LANZHOU_BIN_DIR "/serve_release", root_text = root.string(),
                              port_text = std::to_string(port_);
            std::vector<const char*> argv = {program.c_str(), "--root", root_text.c_str(), "--port", port_text.c_str()};
            for (const auto& option : options) argv.push_back(option.c_str());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
                return;
            // Up to 10 s for the server to answer; a port taken in between ends the program at once.
            httplib::Client client("127.0.0.1", port_);
            for (int wait = 0; wait < 200; ++wait) {
                if (client.Get("/current.json")) {
                    pid_ = pid;
                    break;
                }
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ <= 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    ~ServedFolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

TEST(ServeRelease, ServesTheFolderButNoSymbolicLink) {
    TempDir outside;
    outside.write("secret.json", "{\"secret\":1}");
    outside.write("index.html", "secret index");
    TempDir release;
    release.write("current.json", "{}");
    release.write("docs/plain.json", "{\"kind\":\"plain\"}");
    namespace fs = std::filesystem;
    fs::create_symlink(outside.path() / "secret.json", release.path() / "outside.json");
    fs::create_directory_symlink(outside.path(), release.path() / "linked");
    fs::create_symlink(release.path() / "docs/plain.json", release.path() / "docs/alias.json");
    ServedFolder served(release.path());
    ASSERT_TRUE(served.running());

    struct Case {
        std::string path;
        int status;
        std::string body;  // when served
    };
    const Case cases[] = {
        {"/current.json", 200, "{}"},
        {"/docs/plain.json", 200, "{\"kind\":\"plain\"}"},
        {"/docs/./plain.json", 200, "{\"kind\":\"plain\"}"},
        {"/outside.json", 404, ""},        // a link to a file outside
        {"/linked/secret.json", 404, ""},  // through a linked folder
        {"/linked/", 404, ""},             // a linked folder's index
        {"/docs/alias.json", 404, ""},     // a link even to a file inside
        {"/docs/%2e%2e/current.json", 404, ""},
        {"/missing.json", 404, ""},
    };
    httplib::Client client("127.0.0.1", served.port());
    for (const auto& c : cases) {
        const auto answer = client.Get(c.path);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(answer->body, c.body) << c.path;
        }
        EXPECT_EQ(answer->body.find("secret"), std::string::npos) << c.path;
    }
}

// Connections that send a request head one byte a second and never end it, as a slow or hostile
// client would: each byte comes well within any per-read timeout.
class SlowClients {
public:
    SlowClients(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                continue;
            }
            const std::string start = "GET /current.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            sockets_.push_back(fd);
        }
        trickle_ = std::thread([this] {
            while (!stop_) {
                for (const int fd : sockets_) ::send(fd, "a", 1, MSG_NOSIGNAL);
                for (int slice = 0; slice < 10 && !stop_; ++slice)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SlowClients() {
        stop_ = true;
        trickle_.join();
        for (const int fd : sockets_) ::close(fd);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;
    std::size_t connected() const { return sockets_.size(); }
    // How many the server has closed (end of stream or reset) by now.
    std::size_t closed_by_server() const {
        std::size_t closed = 0;
        for (const int fd : sockets_) {
            pollfd ready{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&ready, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0) ++closed;
        }
        return closed;
    }

private:
    std::vector<int> sockets_;
    std::atomic<bool> stop_{false};
    std::thread trickle_;
};

TEST(ServeRelease, SlowClientsNeitherStarveOthersNorHoldOnPastTheHeadDeadline) {
    TempDir release;
    release.write("current.json", "{}");
    ServedFolder served(release.path());
    ASSERT_TRUE(served.running());
    SlowClients slow(served.port(), 100);
    ASSERT_EQ(slow.connected(), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all accepted and waited on

    // 3 s is generous for a two-byte file on 127.0.0.1 on a busy machine, and shorter than the
    // head deadline, so the answer cannot come from the slow clients being cut off first. Not a
    // speed target: without the fix the request waits behind them for good.
    httplib::Client client("127.0.0.1", served.port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const auto answer = client.Get("/current.json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{}");

    // Each slow client is closed once the whole head has taken longer than its deadline, however
    // steadily it trickles; 30 s leaves room for a loaded machine.
    for (int wait = 0; wait < 300 && slow.closed_by_server() < slow.connected(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(slow.closed_by_server(), slow.connected());
}

TEST(ServeRelease, ManyOrOverlappingRangesGetTheWholeFileOnce) {
    std::string blob;
    for (int i = 0; i < 10'000; ++i) blob += static_cast<char>('a' + i % 26);
    TempDir release;
    release.write("current.json", "{}");
    release.write("docs/blob.bin", blob);
    ServedFolder served(release.path());
    ASSERT_TRUE(served.running());

    std::string thousand_copies = "bytes=0-9999";
    for (int i = 1; i < 1000; ++i) thousand_copies += ",0-9999";
    std::string nine_disjoint = "bytes=0-0";
    for (int i = 1; i < 9; ++i) nine_disjoint += "," + std::to_string(i * 10) + "-" + std::to_string(i * 10);
    struct Case {
        std::string range;
        int status;
        std::string body;  // for 200 and one range; several ranges: each part's bytes appear
    };
    const Case cases[] = {
        {"bytes=0-9", 206, blob.substr(0, 10)},
        {"bytes=0-4,100-104", 206, ""},
        {"bytes=0-9,5-14", 200, blob},         // overlapping
        {"bytes=100-199,0-150", 200, blob},    // overlapping out of order
        {"bytes=9000-,9500-9599", 200, blob},  // an open end reaches any range after it
        {"bytes=0-9,-10", 200, blob},          // so may a suffix
        {nine_disjoint, 200, blob},            // more than a few
        {thousand_copies, 200, blob},
    };
    httplib::Client client("127.0.0.1", served.port());
    for (const auto& c : cases) {
        const auto answer = client.Get("/docs/blob.bin", {{"Range", c.range}});
        const std::string shown = c.range.substr(0, 40);
        ASSERT_TRUE(answer) << shown;
        EXPECT_EQ(answer->status, c.status) << shown;
        if (!c.body.empty()) {
            EXPECT_EQ(answer->body.size(), c.body.size()) << shown;
            EXPECT_TRUE(answer->body == c.body) << shown;
        } else {
            EXPECT_NE(answer->get_header_value("Content-Type").find("multipart/byteranges"), std::string::npos);
            EXPECT_NE(answer->body.find(blob.substr(0, 5)), std::string::npos);
            EXPECT_NE(answer->body.find(blob.substr(100, 5)), std::string::npos);
            EXPECT_LT(answer->body.size(), 1000u);
        }
    }
}

TEST(ServeRelease, ServesReportsOnlyWhenAsked) {
    TempDir release;
    release.write("current.json", "{}");
    release.write("reports/build.json", "{\"reason\":\"quoted input\"}");
    struct Case {
        std::vector<std::string> options;
        int status;
    };
    const Case cases[] = {{{}, 404}, {{"--serve-reports"}, 200}};
    for (const auto& c : cases) {
        ServedFolder served(release.path(), c.options);
        ASSERT_TRUE(served.running());
        httplib::Client client("127.0.0.1", served.port());
        for (const std::string path : {"/reports/build.json", "/./reports/build.json", "/%72eports/build.json"}) {
            const auto answer = client.Get(path);
            ASSERT_TRUE(answer) << path;
            EXPECT_EQ(answer->status, c.status) << path << " " << c.options.size();
        }
    }
}

TEST(ServeRelease, RefusesToStartOnAReleaseItCannotServeAndSaysWhy) {
    namespace fs = std::filesystem;
    const std::string current = R"({"manifest":"releases/r1/manifest.json"})";
    TempDir elsewhere;
    elsewhere.write("r1/manifest.json", "{}");
    elsewhere.write("current.json", current);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;  // the served folder
        std::string message;
    };
    const Case cases[] = {
        {"releases a link",
         [&](const fs::path& root) { fs::create_directory_symlink(elsewhere.path(), root / "releases"); },
         "发布目录中的 releases 是符号链接"},
        {"current.json a link",
         [&](const fs::path& root) {
             fs::create_directories(root / "releases/r1");
             fs::create_symlink(elsewhere.path() / "current.json", root / "current.json");
         },
         "发布目录中的 current.json 是符号链接"},
        {"release folder a link",
         [&](const fs::path& root) {
             fs::create_directories(root / "releases");
             fs::create_directory_symlink(elsewhere.path() / "r1", root / "releases/r1");
         },
         "发布目录中的 releases/r1 是符号链接"},
        {"manifest missing", [&](const fs::path& root) { fs::create_directories(root / "releases/r1"); },
         "current.json 指向的 manifest 不存在: releases/r1/manifest.json"},
    };
    for (const auto& c : cases) {
        TempDir release;
        if (c.name != "current.json a link") release.write("current.json", current);
        c.make(release.path());
        // `timeout` ends a service that starts anyway, so that the test fails instead of hanging.
        const CommandResult result =
            run_command("timeout 10 " + shell_quote(LANZHOU_BIN_DIR "/serve_release") + " --root " +
                        shell_quote(release.path().string()) + " --port " + std::to_string(unused_port()));
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
}

}  // namespace
}  // namespace lanzhou::testing
