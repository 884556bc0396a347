// publish_release: writes a complete sample release folder for serve_release.
//
//   publish_release --out DIR [--seed N] [--patch MAJOR.MINOR] [--artifact-version TEXT]
#include "publish_release/sample_release.h"

#include <charconv>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace lanzhou::release::sample;
    SampleOptions options;
    std::string out;
    auto fail = [](const std::string& message) {
        std::cerr << "publish_release: " << message << "\n"
                  << "usage: publish_release --out DIR [--seed N] [--patch MAJOR.MINOR] [--artifact-version TEXT]\n";
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return fail("选项 " + arg + " 需要一个值");
        std::string value = argv[++i];
        if (arg == "--out") {
            out = value;
        } else if (arg == "--seed") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.seed);
            if (error != std::errc() || end != value.data() + value.size()) return fail("--seed 需要一个非负整数: " + value);
        } else if (arg == "--patch") {
            options.game_patch = value;
        } else if (arg == "--artifact-version") {
            options.artifact_version = value;
        } else {
            return fail("未知选项: " + arg);
        }
    }
    if (out.empty()) return fail("缺少 --out");
    try {
        ReleaseFiles files = build_sample_release(options);
        write_release(files, out);
        std::cout << "published " << files.size() << " files to " << out << " (manifest " << manifest_path(options)
                  << ")\n";
    } catch (const std::exception& error) {
        std::cerr << "publish_release: " << error.what() << "\n";
        return 2;
    }
    return 0;
}
