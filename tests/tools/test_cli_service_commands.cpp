// lanzhou-cli's published data commands end to end: the sample release served over HTTP, the
// real OCR model, and frames written as image files.
#include "augment_recognition/onnxruntime_library.h"
#include "common/app_paths.h"
#include "core/client_app.h"
#include "support/augment_screen.h"
#include "support/data_service_double.h"
#include "support/run_command.h"
#include "support/sample_release_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

namespace lanzhou::testing {
namespace {

using release::Json;

class CliService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new DataServiceDouble(sample_release()); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    static CommandResult cli(const std::string& arguments) {
        return run_command(shell_quote(LANZHOU_BIN_DIR "/lanzhou-cli") + " " + arguments + " --data-url " +
                           shell_quote(service_->base_url()));
    }
    // Three current-patch augments of the release as the game shows their titles.
    static std::array<SampleAugment, 3> offer() {
        core::VelmoClientApp app(service_->base_url(), 5.0);
        std::vector<SampleAugment> chosen;
        for (const auto& [id, augment] : app.current_patch_augments()) {
            if (augment->data.contains("nameTRA") || id % 7 != 0) continue;  // spread over the catalogue
            chosen.push_back(SampleAugment{id, augment->name, augment->data["rarity"].get<std::string>()});
            if (chosen.size() == 3) break;
        }
        return {chosen.at(0), chosen.at(1), chosen.at(2)};
    }

    static inline DataServiceDouble* service_ = nullptr;
    TempDir dir_;
};

TEST_F(CliService, BootstrapPrintsTheStartUpRecord) {
    CommandResult result = cli("bootstrap");
    ASSERT_EQ(result.status, 0) << result.err;
    Json record = Json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"patch", "game_patch", "model_version", "contract_version", "artifact_version",
                                        "data_url", "max_rounds", "champions", "limitations"}));
    EXPECT_EQ(record["game_patch"], "25.24");
    EXPECT_EQ(record["max_rounds"], 6);
}

TEST_F(CliService, AnalyzeFrameReadsTheOfferedAugments) {
    ASSERT_TRUE(std::filesystem::exists(local_ocr_model_path())) << "run the set-up to fetch the OCR model";
    AugmentScreenPlan plan;
    plan.cards = offer();
    plan.seed = 11;
    const auto screen = dir_.path() / "屏幕 截图.png";  // a name that needs quoting and UTF-8
    ASSERT_TRUE(cv::imwrite(screen.string(), render_augment_screen(plan)));

    CommandResult result = cli("analyze-frame " + shell_quote(screen.string()));
    ASSERT_EQ(result.status, 0) << result.err;
    Json analysis = Json::parse(result.out);
    EXPECT_TRUE(analysis["is_augment_phase"].get<bool>());
    EXPECT_EQ(analysis["reason"], "complete") << analysis.dump();
    ASSERT_EQ(analysis["augments"].size(), 3u);
    for (std::size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(analysis["augments"][slot]["id"], plan.cards[slot].id) << analysis["augments"][slot].dump();
        EXPECT_EQ(analysis["augments"][slot]["slot"], slot);
    }
}

TEST_F(CliService, AnalyzeFrameOfAnotherScreen) {
    const auto scene = dir_.path() / "fight.png";
    ASSERT_TRUE(cv::imwrite(scene.string(), render_game_scene(1920, 1080, 5)));
    CommandResult result = cli("analyze-frame " + shell_quote(scene.string()));
    ASSERT_EQ(result.status, 0) << result.err;
    Json analysis = Json::parse(result.out);
    EXPECT_FALSE(analysis["is_augment_phase"].get<bool>());
    EXPECT_TRUE(analysis["augments"].empty());
}

// The header of a 640 × 360 PNG: a frame of allowed size, whatever follows.
std::string small_png_header() {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\x68\x08\x02\0\0\0", 29) + "crc!";
}

TEST_F(CliService, AnalyzeFrameRejectsWhatItCannotRead) {
    const auto broken = dir_.write("broken.png", "\x89PNG not really");
    // A header declaring 20000 x 20000 pixels: refused before anything is decoded.
    const auto huge = dir_.write(
        "huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x02\0\0\0", 29) + "crc!");
    // A header of a frame of allowed size in a file one byte over the file bound (sparse on disk).
    const auto long_file = dir_.write("long.png", small_png_header());
    std::filesystem::resize_file(long_file, (256u << 20) + 1);
    const auto scene = dir_.path() / "scene.png";
    ASSERT_TRUE(cv::imwrite(scene.string(), render_black_frame(640, 360)));
    const std::pair<std::string, std::string> cases[] = {
        {shell_quote(broken.string()), "无法读取图像: " + broken.string()},
        {shell_quote(huge.string()), "图像过大（20000 × 20000 像素，上限 50000000）: " + huge.string()},
        {shell_quote(long_file.string()), "图像文件过大（上限 268435456 字节）: " + long_file.string()},
        {"/dev/zero", "无法读取图像: /dev/zero"},  // endless, and no header: refused after the first megabyte
        {shell_quote((dir_.path() / "missing.png").string()), "无法读取图像: "},
        {shell_quote(dir_.path().string()), "无法读取图像: "},
        {"", "缺少 IMAGE"},
        {shell_quote(scene.string()) + " extra.png", "多余的参数: extra.png"},
        {shell_quote(scene.string()) + " --bogus", "未知选项: --bogus"},
    };
    for (const auto& [arguments, message] : cases) {
        CommandResult result = cli("analyze-frame " + arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_NE(result.err.find(message), std::string::npos) << arguments << " -> " << result.err;
        EXPECT_TRUE(result.out.empty()) << arguments;
    }
    // A model or a release that cannot be had is a failure (status 1), not a wrong command line.
    for (const std::string arguments :
         {" --ocr-model /nonexistent/model.onnx", " --data-url http://127.0.0.1:1/ --request-timeout 1"}) {
        const CommandResult result = run_command(shell_quote(LANZHOU_BIN_DIR "/lanzhou-cli") + " analyze-frame " +
                                                 shell_quote(scene.string()) + arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_NE(result.err.find("lanzhou-cli analyze-frame: "), std::string::npos) << result.err;
    }
}

TEST_F(CliService, AnalyzeFrameStopsReadingAnEndlessStream) {
    // A frame header of allowed size, then zeros without end through a FIFO: only the file bound
    // can end the reading.
    const auto header = dir_.write("header.png", small_png_header());
    const auto stream = dir_.path() / "stream.png";
    ASSERT_EQ(mkfifo(stream.c_str(), 0600), 0);
    const std::string script = "cat " + shell_quote(header.string()) + " /dev/zero >" + shell_quote(stream.string()) +
                               " 2>/dev/null & writer=$!; " + shell_quote(LANZHOU_BIN_DIR "/lanzhou-cli") +
                               " analyze-frame " + shell_quote(stream.string()) + " --data-url " +
                               shell_quote(service_->base_url()) +
                               "; status=$?; kill $writer 2>/dev/null; exit $status";
    CommandResult result = run_command("sh -c " + shell_quote(script));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("图像文件过大（上限 268435456 字节）: " + stream.string()), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty());
}

TEST_F(CliService, AProgramOutsideTheBuildTreeLoadsOnlyTheOnnxRuntimeBesideIt) {
    namespace fs = std::filesystem;
    const auto development = recognition::development_onnxruntime_library();
    ASSERT_TRUE(development) << "this test runs from the build tree";
    const auto scene = dir_.path() / "scene.png";
    ASSERT_TRUE(cv::imwrite(scene.string(), render_black_frame(640, 360)));
    const fs::path installed = dir_.path() / "installed";
    fs::create_directories(installed);
    fs::copy_file(LANZHOU_BIN_DIR "/lanzhou-cli", installed / "lanzhou-cli");
    const std::string command = shell_quote((installed / "lanzhou-cli").string()) + " analyze-frame " +
                                shell_quote(scene.string()) + " --ocr-model " +
                                shell_quote(local_ocr_model_path().string()) + " --ocr-config " +
                                shell_quote(default_ocr_config_path().string()) + " --data-url http://127.0.0.1:1/";

    // The build tree's library is not looked for: only the file beside the program.
    CommandResult result = run_command(command);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("找不到库文件 " + (installed / recognition::onnxruntime_library_name()).string()),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find(development->string()), std::string::npos) << result.err;

    // With the library beside it, it loads, and the command goes on to the data service.
    fs::create_symlink(*development, installed / recognition::onnxruntime_library_name());
    result = run_command(command + " --request-timeout 1");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("ONNX Runtime"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace lanzhou::testing
