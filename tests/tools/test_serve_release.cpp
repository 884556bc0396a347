// serve_release as built, serving a folder on 127.0.0.1 and asked over real HTTP.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
    explicit ServedFolder(const std::filesystem::path& root) {
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = unused_port();
            const std::string program = LANZHOU_BIN_DIR "/serve_release", root_text = root.string(),
                              port_text = std::to_string(port_);
            const char* argv[] = {program.c_str(), "--root", root_text.c_str(), "--port", port_text.c_str(), nullptr};
            pid_t pid = 0;
            if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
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

}  // namespace
}  // namespace lanzhou::testing
