// serve_release: the local data service. Serves a release folder over HTTP on 127.0.0.1
// only, the bytes as stored (no content encoding), so the assistant runs offline.
#include "common/file_bytes.h"
#include "common/json_document.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "shared/program.h"
#include "shared/release_http_server.h"
#include "shared/served_path.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using lanzhou::serving::ReleaseHttpServer;

ReleaseHttpServer* running_server = nullptr;
void stop(int) {
    if (running_server != nullptr) running_server->stop();
}

// Whether the file a request names (its decoded path, as the mount point maps it, "index.html"
// added to a folder) is served: inside `root` (served_path()), and outside the reports unless
// they are asked for.
bool served(const fs::path& root, std::string request_path, bool serve_reports) {
    if (!serve_reports && lanzhou::serving::inside_top_folder(request_path, lanzhou::serving::REPORTS_FOLDER))
        return false;
    if (request_path.empty() || request_path.back() == '/') request_path += "index.html";
    return lanzhou::serving::served_path(root, request_path).has_value();
}

// The release as the assistant will ask for it: current.json and the manifest it names must be
// served, so a link on their way (which the service never follows) or a missing manifest stops
// the start with its cause, instead of a 404 for every request.
void check_release(const fs::path& root, const std::string& shown_root) {
    const auto refuse_link = [&](const std::string& part) {
        throw std::runtime_error("发布目录中的 " + part + " 是符号链接，服务不跟随链接，无法提供: " + shown_root);
    };
    if (const auto link = lanzhou::serving::first_link(root, "current.json")) refuse_link(*link);
    if (!fs::is_regular_file(root / "current.json"))
        throw lanzhou::tools::UsageError("发布目录中没有 current.json: " + shown_root);
    if (const auto link = lanzhou::serving::first_link(root, "releases")) refuse_link(*link);
    std::error_code error;
    const auto size = fs::file_size(root / "current.json", error);
    if (error || size > lanzhou::release::CURRENT_JSON_MAX_BYTES) return;  // the reader says why
    std::string text;
    try {
        text = lanzhou::read_file_bytes(root / "current.json");
    } catch (const std::exception&) {
        throw std::runtime_error("无法读取 current.json: " + shown_root);
    }
    const auto current = lanzhou::parse_json_document(text);
    if (!current || !current->is_object() || !current->contains("manifest") || !(*current)["manifest"].is_string())
        return;  // not a release's current.json: the reader says why when it reads it
    const std::string manifest = (*current)["manifest"].get<std::string>();
    if (const auto link = lanzhou::serving::first_link(root, manifest)) refuse_link(*link);
    const auto file = lanzhou::serving::served_path(root, manifest);
    if (file && !fs::is_regular_file(*file, error))
        throw std::runtime_error("current.json 指向的 manifest 不存在: " + manifest + "（" + shown_root + "）");
}

const lanzhou::tools::Command COMMAND{
    "serve_release",
    "",
    "在 127.0.0.1 上以 HTTP 提供一个发布文件夹（按存储的字节，不做内容编码）。",
    {
        {"--root", "DIR", "发布文件夹（含 current.json）", true},
        {"--port", "N", "端口（默认 38471）", false, 1, 65535},
        {"--serve-reports", "", "也提供 reports/ 下的构建报告（其中可能引用输入数据，默认不提供）"},
    },
};

int serve(const lanzhou::tools::Options& options) {
    const std::string root = *options.value("--root");
    const int port = static_cast<int>(options.whole("--port", lanzhou::release::DEFAULT_DATA_PORT));
    const bool serve_reports = options.flag("--serve-reports");
    const fs::path root_path = lanzhou::path_from_utf8(root);
    check_release(root_path, root);

    ReleaseHttpServer server;
    server.set_file_extension_and_mimetype_mapping("gz", "application/gzip");
    if (!server.set_mount_point("/", root)) throw lanzhou::tools::UsageError("无法读取发布目录: " + root);
    // Not found rather than forbidden: what lies behind a link is no part of the release, and
    // the answer does not tell that a link is there.
    server.set_pre_routing_handler(
        [root_path, serve_reports](const httplib::Request& request, httplib::Response& response) {
            if (served(root_path, request.path, serve_reports)) return httplib::Server::HandlerResponse::Unhandled;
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
