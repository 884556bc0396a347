// serve_release: the local data service. Serves a release folder over HTTP on 127.0.0.1
// only, the bytes as stored (no content encoding), so the assistant runs offline.
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "shared/program.h"
#include "shared/served_path.h"

#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {
httplib::Server* running_server = nullptr;
void stop(int) {
    if (running_server != nullptr) running_server->stop();
}

// Whether the file a request names (its decoded path, as the mount point maps it, "index.html"
// added to a folder) lies inside `root` (served_path()).
bool served_from_root(const std::filesystem::path& root, std::string request_path) {
    if (request_path.empty() || request_path.back() == '/') request_path += "index.html";
    return lanzhou::serving::served_path(root, request_path).has_value();
}

const lanzhou::tools::Command COMMAND{
    "serve_release",
    "",
    "在 127.0.0.1 上以 HTTP 提供一个发布文件夹（按存储的字节，不做内容编码）。",
    {
        {"--root", "DIR", "发布文件夹（含 current.json）", true},
        {"--port", "N", "端口（默认 38471）", false, 1, 65535},
    },
};

int serve(const lanzhou::tools::Options& options) {
    const std::string root = *options.value("--root");
    const int port = static_cast<int>(options.whole("--port", lanzhou::release::DEFAULT_DATA_PORT));
    const std::filesystem::path root_path = lanzhou::path_from_utf8(root);
    if (!std::filesystem::is_regular_file(root_path / "current.json"))
        throw lanzhou::tools::UsageError("发布目录中没有 current.json: " + root);

    httplib::Server server;
    server.set_file_extension_and_mimetype_mapping("gz", "application/gzip");
    if (!server.set_mount_point("/", root)) throw lanzhou::tools::UsageError("无法读取发布目录: " + root);
    // Not found rather than forbidden: what lies behind a link is no part of the release, and
    // the answer does not tell that a link is there.
    server.set_pre_routing_handler([root_path](const httplib::Request& request, httplib::Response& response) {
        if (served_from_root(root_path, request.path)) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    running_server = &server;
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    std::cout << "正在提供 " << root << "：http://127.0.0.1:" << port << "/" << std::endl;
    if (!server.listen("127.0.0.1", port)) throw std::runtime_error("无法监听 127.0.0.1:" + std::to_string(port));
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return lanzhou::tools::run_program(argc, argv, COMMAND, serve); }
