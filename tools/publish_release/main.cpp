// publish_release: publishes a seeded sample release into a folder for serve_release, with
// pictures for its catalogues under the image services' paths (the folder is then also an
// image mirror). Into a folder that serves releases already, it adds one and makes it current.
#include "common/text_paths.h"
#include "shared/program.h"
#include "shared/sample_artwork.h"
#include "shared/sample_release.h"

#include <iostream>

namespace {

using namespace lanzhou;

const tools::Command COMMAND{
    "publish_release",
    "",
    "发布一个由种子生成的示例发布（含目录图片），供 serve_release 提供服务。",
    {
        {"--out", "DIR", "发布到的文件夹", true},
        {"--seed", "N", "生成器的种子（默认 20251215）"},
        {"--patch", "MAJOR.MINOR", "游戏版本（默认 15.24）"},
        {"--artifact-version", "TEXT", "发布名（默认 sample-{种子}）"},
    },
};

int publish(const tools::Options& options) {
    release::sample::SampleOptions sample;
    sample.seed = static_cast<std::uint64_t>(options.whole("--seed", static_cast<long long>(sample.seed)));
    sample.game_patch = options.value_or("--patch", sample.game_patch);
    sample.artifact_version = options.value_or("--artifact-version", "");
    const auto out = path_from_utf8(*options.value("--out"));
    const release::ServedFiles files = release::sample::build_sample_release(sample);
    const release::ServedFiles pictures = release::sample::build_sample_artwork(files);
    release::write_files(out, pictures);
    release::publish(out, files);
    std::cout << "已发布 " << files.size() << " 个文件和 " << pictures.size() << " 张图片到 " << utf8_from_path(out)
              << "（manifest " << release::sample::manifest_path(sample) << "）\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tools::run_program(argc, argv, COMMAND, publish); }
