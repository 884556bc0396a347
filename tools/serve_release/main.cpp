// serve_release: the local data service. Serves a release folder over HTTP on 127.0.0.1
// only, the bytes as stored (no content encoding), so the assistant runs offline.
//
//   serve_release --root DIR [--port N]
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "published_release/published_release.h"
#include "serve_release/served_path.h"

#include <httplib.h>

#include <charconv>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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
}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: serve_release --root DIR [--port N]\n";
    auto fail = [&](const std::string& message) {
        std::cerr << "serve_release: " << message << "\n" << usage;
        return 2;
    };
    const std::vector<std::string> args = lanzhou::process_arguments(argc, argv);  // UTF-8 everywhere
    if (lanzhou::cli::wants_help(args)) {
        std::cout << usage;
        return 0;
    }
    std::string root;
    int port = lanzhou::release::DEFAULT_DATA_PORT;
    try {
        lanzhou::cli::ArgReader reader(args, {"--root", "--port"});
        if (!reader.positional().empty()) return fail("未知参数: " + reader.positional().front());
        root = reader.value_or("--root", "");
        if (auto text = reader.value("--port")) {
            auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
            if (error != std::errc() || end != text->data() + text->size() || port <= 0 || port > 65535)
                return fail("--port 需要 1 到 65535 之间的端口: " + *text);
        }
    } catch (const lanzhou::cli::UsageError& error) {
        return fail(error.what());
    }
    if (root.empty()) return fail("缺少 --root");
    if (!std::filesystem::is_regular_file(lanzhou::path_from_utf8(root) / "current.json"))
        return fail("发布目录中没有 current.json: " + root);

    httplib::Server server;
    server.set_file_extension_and_mimetype_mapping("gz", "application/gzip");
    if (!server.set_mount_point("/", root)) return fail("无法读取发布目录: " + root);
    // Not found rather than forbidden: what lies behind a link is no part of the release, and
    // the answer does not tell that a link is there.
    const std::filesystem::path root_path = lanzhou::path_from_utf8(root);
    server.set_pre_routing_handler([root_path](const httplib::Request& request, httplib::Response& response) {
        if (served_from_root(root_path, request.path)) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    running_server = &server;
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    std::cout << "serving " << root << " at http://127.0.0.1:" << port << "/" << std::endl;
    if (!server.listen("127.0.0.1", port)) return fail("无法监听 127.0.0.1:" + std::to_string(port));
    return 0;
}
