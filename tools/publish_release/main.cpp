// publish_release: writes a complete sample release folder for serve_release, with pictures
// for its catalogues under the image services' paths (the folder is then also an image mirror).
//
//   publish_release --out DIR [--seed N] [--patch MAJOR.MINOR] [--artifact-version TEXT]
#include "common/process_io.h"
#include "common/text_paths.h"
#include "lanzhou_cli/cli_args.h"
#include "publish_release/sample_artwork.h"
#include "publish_release/sample_release.h"

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace lanzhou::release::sample;
    const char* usage = "usage: publish_release --out DIR [--seed N] [--patch MAJOR.MINOR] [--artifact-version TEXT]\n";
    auto fail = [&](const std::string& message) {
        std::cerr << "publish_release: " << message << "\n" << usage;
        return 2;
    };
    const std::vector<std::string> args = lanzhou::process_arguments(argc, argv);  // UTF-8 everywhere
    if (lanzhou::cli::wants_help(args)) {
        std::cout << usage;
        return 0;
    }
    SampleOptions options;
    std::string out;
    try {
        lanzhou::cli::ArgReader reader(args, {"--out", "--seed", "--patch", "--artifact-version"});
        if (!reader.positional().empty()) return fail("未知参数: " + reader.positional().front());
        out = reader.value_or("--out", "");
        if (auto seed = reader.value("--seed")) {
            auto [end, error] = std::from_chars(seed->data(), seed->data() + seed->size(), options.seed);
            if (error != std::errc() || end != seed->data() + seed->size())
                return fail("--seed 需要一个非负整数: " + *seed);
        }
        if (auto patch = reader.value("--patch")) options.game_patch = *patch;
        if (auto version = reader.value("--artifact-version")) options.artifact_version = *version;
    } catch (const lanzhou::cli::UsageError& error) {
        return fail(error.what());
    }
    if (out.empty()) return fail("缺少 --out");
    try {
        ReleaseFiles files = build_sample_release(options);
        write_release(files, lanzhou::path_from_utf8(out));
        const ReleaseFiles pictures = build_sample_artwork(files);
        write_release(pictures, lanzhou::path_from_utf8(out));
        std::cout << "published " << files.size() << " files and " << pictures.size() << " pictures to " << out
                  << " (manifest " << manifest_path(options) << ")\n";
    } catch (const std::exception& error) {
        std::cerr << "publish_release: " << error.what() << "\n";
        return 2;
    }
    return 0;
}
