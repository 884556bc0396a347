// The programs' shared edges: one option table drives the parsing and the usage text, and the
// outcome maps to one exit status in every program.
#include "shared/program.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using lanzhou::tools::Command;
using lanzhou::tools::Options;
using lanzhou::tools::UsageError;

// The trailing fields set limits that the cases below reach: --out is required, --count takes 1 to
// 10, and one or two operands are accepted. Changing any of them changes the expected usage text
// or messages.
const Command COMMAND{
    "demo",
    "INPUT...",
    "演示。",
    {
        {"--out", "DIR", "输出文件夹", true},
        {"--count", "N", "数量", false, 1, 10},
        {"--seed", "S", "种子"},
        {"--rate", "R", "比例"},
        {"--fast", "", "快速"},
    },
    1,
    2,
    "退出状态：0 完成",
};

struct Outcome {
    int status;
    std::string out, err;
};

// Runs the shared entry point against string streams, so a test sees the exit status and both
// outputs together. The status is held first because the streams are filled only by that call.
Outcome run(const std::vector<std::string>& args, const lanzhou::tools::Body& body) {
    std::ostringstream out, err;
    const int status = lanzhou::tools::run_command(args, COMMAND, body, out, err);
    return {status, out.str(), err.str()};
}

// Required options stand bare and optional ones in brackets. Labels are padded to the longest,
// nine characters, plus two spaces, so --seed S gets three.
TEST(ToolProgram, TheTableDrivesTheUsageText) {
    EXPECT_EQ(lanzhou::tools::usage(COMMAND),
              "用法：demo --out DIR [--count N] [--seed S] [--rate R] [--fast] INPUT...\n"
              "演示。\n"
              "\n"
              "选项：\n"
              "  --out DIR  输出文件夹（必需）\n"
              "  --count N  数量\n"
              "  --seed S   种子\n"
              "  --rate R   比例\n"
              "  --fast     快速\n"
              "\n"
              "退出状态：0 完成\n");
}

TEST(ToolProgram, ReadsOptionsBothWaysAndChecksRanges) {
    // Covers both --out=value and --count value, with operands before and after the options; 10 is
    // the inclusive upper bound.
    const Options options(COMMAND, {"in", "--out=/tmp/x", "--count", "10", "--fast", "--rate", "0.5", "more"});
    EXPECT_EQ(options.value("--out"), "/tmp/x");
    EXPECT_EQ(options.whole("--count", 1), 10);
    EXPECT_EQ(options.whole("--seed", 7), 7);  // absent: the fallback
    EXPECT_DOUBLE_EQ(options.number("--rate", 1), 0.5);
    EXPECT_TRUE(options.flag("--fast"));
    EXPECT_EQ(options.operands(), (std::vector<std::string>{"in", "more"}));
}

// Every wrong command line is status 2 with the message and the usage; a failure in the body is
// status 1 with the message only; help is status 0 on standard output.
TEST(ToolProgram, ExitStatusesAndMessages) {
    // Subtracting 1 makes the body's status depend on the parsed value: --count 3 returns 2.
    const auto whole_count = [](const Options& options) { return static_cast<int>(options.whole("--count", 1)) - 1; };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--out", "o", "in", "--count", "3"}, 2, ""},  // the body's own status
        {{"in"}, 2, "demo: 缺少 --out\n"},
        {{"--out", "o"}, 2, "demo: 缺少 INPUT...\n"},
        {{"--out", "o", "a", "b", "c"}, 2, "demo: 多余的参数: c\n"},
        {{"--out", "o", "in", "--bogus"}, 2, "demo: 未知选项: --bogus\n"},
        {{"--out", "o", "in", "--fast=1"}, 2, "demo: 选项 --fast 不带值\n"},
        {{"in", "--out"}, 2, "demo: 选项 --out 需要一个值\n"},
        {{"--out", "o", "in", "--count", "11"}, 2, "demo: --count 需要 1 到 10 之间的整数: 11\n"},
        {{"--out", "o", "in", "--count", "3x"}, 2, "demo: --count 需要 1 到 10 之间的整数: 3x\n"},
        {{"--out", "o", "in", "--seed", "-1"}, 2, "demo: --seed 需要一个非负整数: -1\n"},
        {{"--out", "o", "in", "--rate", "nan"}, 2, "demo: 选项 --rate 需要一个数字: nan\n"},
    };
    for (const Case& c : cases) {
        // Reading --rate and --seed here exercises their number checks, even if a value is only
        // checked when it is read. The results are dropped.
        const Outcome outcome = run(c.args, [&](const Options& options) {
            options.number("--rate", 0);
            options.whole("--seed", 0);
            return whole_count(options);
        });
        EXPECT_EQ(outcome.status, c.status) << c.args.size();
        // Only the start is compared, since the usage text follows the message.
        EXPECT_EQ(outcome.err.substr(0, c.message.size()), c.message);
        if (!c.message.empty()) {
            EXPECT_NE(outcome.err.find("用法：demo"), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(outcome.out, "");
    }

    // The explicit int return type is needed because a lambda that only throws would deduce void.
    const Outcome failed = run({"--out", "o", "in"}, [](const Options&) -> int { throw std::runtime_error("坏了"); });
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "demo: 坏了\n");

    // --out is missing here, yet help wins over that error. A status of 9 would show that the body
    // ran.
    const Outcome help = run({"x", "--help"}, [](const Options&) { return 9; });
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, lanzhou::tools::usage(COMMAND));
    EXPECT_EQ(help.err, "");
}

}  // namespace
