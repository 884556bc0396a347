// build_release: played (or simulated) matches to a release, published only when its quality
// check passes (build_pipeline.h); or one shard's partial sums, later merged and published.
#include "build_release/build_pipeline.h"
#include "common/text_paths.h"
#include "shared/program.h"

#include <QGuiApplication>

#include <charconv>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace lanzhou;
using namespace lanzhou::builder;

// Defined before COMMAND, whose help text quotes these values while it is being initialised;
// build() falls back on the same ones, so help and behaviour agree.
const QualityThresholds DEFAULTS;

const tools::Command COMMAND{
    "build_release",
    "INPUT...",
    "把对局存档（导出的对局文件夹或文件、JSON Lines 分片）构建成发布；质量检查通过才发布。",
    {
        {"--catalogue", "RELEASE_DIR|URL", "目录与契约的来源：发布文件夹或数据服务的地址"},
        {"--out", "ROOT", "发布到的服务根目录（current.json 所在）"},
        {"--patch", "MAJOR.MINOR", "只统计这个版本（默认：输入中最常见的版本）"},
        {"--artifact-version", "TEXT", "发布名（默认 build-{版本}）"},
        {"--min-matches", "N", "发布至少需要的对局数（默认 " + std::to_string(DEFAULTS.min_matches) + "）"},
        {"--min-champion-games", "N",
         "英雄进入发布至少需要的对局数（默认 " + std::to_string(DEFAULTS.min_champion_games) + "）"},
        {"--sql", "DIR", "流水线的 SQL 文件夹"},
        {"--shard", "K/N", "只统计哈希落在第 K 份（共 N 份）的对局（需要 --patch）"},
        {"--partials", "DIR", "把这一份的部分和写到 DIR，不发布"},
        {"--from-partials", "", "输入是各份的部分和文件夹：合并后发布"},
    },
    1,
    static_cast<std::size_t>(-1),
    "三种用法：\n"
    "  build_release --catalogue ... --out ROOT INPUT...                      构建并发布\n"
    "  build_release --partials DIR --shard K/N --patch MAJOR.MINOR INPUT...  一份的部分和\n"
    "  build_release --catalogue ... --out ROOT --from-partials DIR...        合并各份并发布\n"
    "退出状态：0 已发布（或已写出部分和），1 出错，2 用法错误，3 质量检查未通过（未发布）",
};

// "K/N" with 0 <= K < N.
std::pair<long long, long long> shard_option(const std::string& text) {
    const auto slash = text.find('/');
    // These starting values fail the range check below, so a text without a slash is refused there
    // too.
    long long index = -1, count = 0;
    if (slash != std::string::npos) {
        const auto [a, e1] = std::from_chars(text.data(), text.data() + slash, index);
        const auto [b, e2] = std::from_chars(text.data() + slash + 1, text.data() + text.size(), count);
        // Each number must use up its whole side of the slash: "2/8" gives 2 and 8, while "2x/8",
        // "/8" and "2/8 " set the count to 0 and so meet the one error below.
        if (e1 != std::errc() || e2 != std::errc() || a != text.data() + slash || b != text.data() + text.size())
            count = 0;
    }
    if (count < 1 || index < 0 || index >= count) throw tools::UsageError("--shard 需要 K/N，且 0 <= K < N");
    return {index, count};
}

// One line per stage on the error stream, with the time since the start: a long build says
// where it is.
std::function<void(const std::string&)> progress_lines() {
    // Captured by value, so every line measures from the moment this function was called.
    const auto start = std::chrono::steady_clock::now();
    return [start](const std::string& what) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The line is put together apart and written in one piece; this also keeps the number
        // format from sticking to std::cerr.
        std::ostringstream line;
        line << "build_release: [" << std::fixed << std::setprecision(1) << seconds << " s] " << what << "\n";
        std::cerr << line.str();
    };
}

// Turns the command line into BuildOptions, runs the build and maps its outcome to an exit status.
// Whether the options go together is left to build_release(), so a missing --catalogue or --out is
// passed on as empty.
int build(const tools::Options& options) {
    BuildOptions build;
    build.catalogue = options.value_or("--catalogue", "");
    build.out = path_from_utf8(options.value_or("--out", ""));
    // Set only when the option is given, since its presence is what asks for partial sums instead
    // of a release.
    if (const auto partials = options.value("--partials")) build.partials = path_from_utf8(*partials);
    build.from_partials = options.flag("--from-partials");
    for (const auto& input : options.operands()) build.inputs.push_back(path_from_utf8(input));
    // Shard 0 of 1 is the whole input, so a run without --shard leaves no game out.
    std::tie(build.shard_index, build.shard_count) = shard_option(options.value_or("--shard", "0/1"));
    build.patch = options.value_or("--patch", "");
    build.artifact_version = options.value_or("--artifact-version", "");
    build.thresholds.min_matches = options.whole("--min-matches", DEFAULTS.min_matches);
    build.thresholds.min_champion_games = options.whole("--min-champion-games", DEFAULTS.min_champion_games);
    // Without --sql, the folder fixed when the program was compiled is used.
    build.sql_dir = path_from_utf8(options.value_or("--sql", LANZHOU_BUILD_RELEASE_SQL_DIR));
    build.progress = progress_lines();

    BuildOutcome outcome;
    try {
        outcome = build_release(build);
    } catch (const OptionsError& error) {
        // Becomes a usage error, which the help gives status 2; other exceptions pass through to
        // the caller.
        throw tools::UsageError(error.what());
    }
    switch (outcome.result) {
    case BuildOutcome::Result::partials_written:
        std::cout << "已写出第 " << build.shard_index << "/" << build.shard_count << " 份的部分和：" << outcome.matches
                  << " 场对局\n";
        return 0;
    case BuildOutcome::Result::quality_failed:
        std::cerr << "build_release: 质量检查未通过，未发布：\n";
        for (const auto& failure : outcome.quality_failures) std::cerr << "  " << failure << "\n";
        // A status of its own lets a script tell a release that was refused from a build that
        // broke.
        return 3;
    // Leaves the switch for the success message below.
    case BuildOutcome::Result::published: break;
    }
    std::cout << "已发布 " << outcome.artifact_version << "：" << outcome.matches << " 场对局，" << outcome.champions
              << " 个英雄\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The report's pictures are drawn with Qt's painter; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must come after the platform is set, which Qt reads while constructing this object, and must
    // live until the build has drawn its pictures. Qt also takes the options it knows, such as
    // -platform, out of argc and argv before run_program() sees them.
    QGuiApplication application(argc, argv);
    return tools::run_program(argc, argv, COMMAND, build);
}
