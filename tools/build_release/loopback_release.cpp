#include "build_release/loopback_release.h"

#include "common/text_paths.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace lanzhou::builder {

namespace fs = std::filesystem;

namespace {

// The file a request names inside `root`, or nothing: no "..", no link, no backslash or NUL
// (nothing a release publishes has them), so that nothing outside the folder is ever served.
std::optional<fs::path> inside(const fs::path& root, const std::string& request_path) {
    if (request_path.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) return std::nullopt;
    fs::path at = root;
    std::size_t start = 0;
    while (start <= request_path.size()) {
        std::size_t slash = request_path.find('/', start);
        if (slash == std::string::npos) slash = request_path.size();
        const std::string part = request_path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        at /= path_from_utf8(part);
        std::error_code missing;
        if (fs::is_symlink(fs::symlink_status(at, missing))) return std::nullopt;
    }
    return at;
}

}  // namespace

struct LoopbackRelease::Server {
    httplib::Server http;
    std::thread thread;
};

LoopbackRelease::LoopbackRelease(fs::path root, std::map<std::string, std::string> replaced)
    : server_(std::make_unique<Server>()) {
    server_->http.Get(R"(/(.*))", [root = std::move(root), replaced = std::move(replaced)](
                                      const httplib::Request& request, httplib::Response& response) {
        const std::string relative = request.matches[1];
        if (const auto found = replaced.find(relative); found != replaced.end()) {
            response.set_content(found->second, "application/octet-stream");
            return;
        }
        const auto file = inside(root, relative);
        std::error_code error;
        if (!file || !fs::is_regular_file(*file, error)) {
            response.status = 404;
            return;
        }
        std::ifstream in(*file, std::ios::binary);
        response.set_content(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                             "application/octet-stream");
    });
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
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
}

}  // namespace lanzhou::builder
