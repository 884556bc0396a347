#include "shared/loopback_release.h"

#include "common/file_bytes.h"
#include "shared/release_http_server.h"
#include "shared/served_path.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace lanzhou::serving {

namespace fs = std::filesystem;

struct LoopbackRelease::Server {
    ReleaseHttpServer http;
    std::thread thread;
};

LoopbackRelease::LoopbackRelease(fs::path root, std::map<std::string, std::string> replaced)
    : server_(std::make_unique<Server>()) {
    server_->http.Get(R"(/(.*))", [root = std::move(root), replaced = std::move(replaced)](
                                      const httplib::Request& request, httplib::Response& response) {
        // The capture leaves out the leading slash, so "/current.json" is looked up as
        // "current.json", the form the keys of `replaced` must have.
        const std::string relative = request.matches[1];
        if (const auto found = replaced.find(relative); found != replaced.end()) {
            response.set_content(found->second, "application/octet-stream");
            return;
        }
        // Nothing reads the reports through here; they may quote input data.
        const auto file = inside_top_folder(relative, REPORTS_FOLDER) ? std::nullopt : served_path(root, relative);
        std::error_code error;
        if (!file || !fs::is_regular_file(*file, error)) {
            response.status = 404;
            return;
        }
        // The file can vanish or become unreadable after the check above, so a failed read is also
        // answered with 404.
        try {
            response.set_content(read_file_bytes(*file), "application/octet-stream");
        } catch (const std::exception&) {
            response.status = 404;
        }
    });
    // Binding comes before the thread starts, so the port is known here and a failure can throw
    // while there is no thread to join.
    const int port = server_->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("无法在 127.0.0.1 上提供发布文件");
    server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
    // listen_after_bind() is already accepting once is_running(); connections made before then
    // wait in the socket's backlog anyway, so this only keeps the first request from racing.
    for (int waited = 0; !server_->http.is_running() && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    base_url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
}

LoopbackRelease::~LoopbackRelease() {
    // stop() makes the listening call return; without it join() would wait forever, and destroying
    // a thread still joinable would end the process.
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
}

}  // namespace lanzhou::serving
