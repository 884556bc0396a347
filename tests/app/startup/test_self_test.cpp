// The delivered program's --self-test, run as a separate process in the build tree and in
// installed layouts made in temporary folders.
#include "augment_recognition/onnxruntime_library.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

namespace fs = std::filesystem;
using lanzhou::testing::TempDir;

namespace {

const fs::path BIN = LANZHOU_BIN_DIR;
// Source of the delivered files that install() places beside the executable.
const fs::path CLIENT = fs::path(LANZHOU_SOURCE_DIR) / "client";

// What a finished run left behind. The two streams are kept apart so that tests can require an
// empty standard output while they look for a message in the other.
struct Run {
    int status = -1;
    std::string out, err;
};

// Runs the program to its end and returns its status and output. The application object is made on
// the first call and kept, and since it refers to argc and argv for its whole life, they are
// static.
Run run(const fs::path& program, const QStringList& arguments, const QProcessEnvironment& env) {
    static int argc = 1;
    static char name[] = "test_self_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program.string()), arguments);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. After
    // a timeout the test is marked failed, the caller still gets a result, and QProcess's
    // destructor kills the program.
    EXPECT_TRUE(process.waitForFinished(120000)) << program;
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// An environment without any RapidOCR installation to find.
QProcessEnvironment clean_env(const fs::path& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("RAPIDOCR_HOME");
    // Leaves the choice of platform to the program itself; the test for a preset platform adds the
    // variable again afterwards.
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", QString::fromStdString(home.string()));
    // Only system folders remain, so commands from a virtual environment or the user's own folders
    // are not found.
    env.insert("PATH", "/usr/bin:/bin");
    return env;
}

// An installed layout: the executable and ONNX Runtime, with the given delivered files beside
// them.
fs::path install(const TempDir& dir, bool icon, bool layout, bool model) {
    const fs::path root = dir.path() / "lanzhou";
    // The model folder is made even when no model is wanted, so that case lacks files and not the
    // folder.
    fs::create_directories(root / "resources/paddleocr/rec");
    // Copied rather than linked: the program finds its root from the folder of its executable, and
    // a resolved link would lead back to the build tree, whose root is the source tree's client
    // folder.
    fs::copy_file(BIN / "lanzhou", root / "lanzhou");
    const auto onnxruntime = lanzhou::recognition::development_onnxruntime_library();
    // Without a development library to link, the layout simply has none beside the executable.
    if (onnxruntime) fs::create_symlink(*onnxruntime, root / lanzhou::recognition::onnxruntime_library_name());
    if (icon) fs::copy_file(CLIENT / "icon.png", root / "icon.png");
    if (layout) fs::copy_file(CLIENT / "resources/ocr_layout.json", root / "resources/ocr_layout.json");
    if (model)
        for (const char* file : {"inference.onnx", "inference.yml"})
            fs::create_symlink(CLIENT / "resources/paddleocr/rec" / file, root / "resources/paddleocr/rec" / file);
    return root;
}

}  // namespace

// The same executable runs from two places because its folder decides where it looks for
// resources: from the build folder it uses the source tree's client folder, from anywhere else its
// own.
TEST(SelfTest, PassesInTheBuildTreeAndInAnInstalledLayout) {
    TempDir dir;
    auto env = clean_env(dir.path());
    auto built = run(BIN / "lanzhou", {"--self-test"}, env);
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "Qt / ONNX Runtime / OCR model self-test: OK\n");

    auto root = install(dir, true, true, true);
    auto installed = run(root / "lanzhou", {"--self-test", "--smoke-test"}, env);  // the self-test wins
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, "Qt / ONNX Runtime / OCR model self-test: OK\n");
}

TEST(SelfTest, ListsMissingResourcesIconFirst) {
    TempDir dir;
    // The model is present, so the icon and the layout file are the only resources left out.
    auto root = install(dir, false, false, true);
    auto result = run(root / "lanzhou", {"--self-test"}, clean_env(dir.path()));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Searched as one block: the heading, then the icon, then the layout file, each on its own
    // line. A changed order or an entry between them fails, while other text around the block is
    // allowed.
    const std::string expected = "发布包缺少资源：\n" + (root / "icon.png").string() + "\n" +
                                 (root / "resources/ocr_layout.json").string() + "\n";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

TEST(SelfTest, MissingModelDefaultsToTheShippedPathAndIsReported) {
    TempDir dir;
    auto root = install(dir, true, true, false);
    // No --ocr-model is passed, so the path in the message has to come from the program's default,
    // which for an installed layout lies under its own folder.
    auto result = run(root / "lanzhou", {"--self-test"}, clean_env(dir.path()));
    EXPECT_EQ(result.status, 2);
    // Both model files are absent, but the expected text stops after inference.onnx without a line
    // break, so what follows it is left open.
    EXPECT_NE(result.err.find("发布包缺少资源：\n" + (root / "resources/paddleocr/rec/inference.onnx").string()),
              std::string::npos)
        << result.err;
}

TEST(SelfTest, UnusableModelGivesTheBackendReason) {
    TempDir dir;
    auto broken = dir.write("broken.onnx", "not a model");
    auto no_dict = dir.write("no_dict.yml", "Global:\n  x: 1\n");
    // Each case replaces one of the two files and leaves the other at its default, so the reason
    // can be traced to the replaced one: bytes that are no protobuf, or readable YAML without a
    // dictionary. The line break at the end of each reason means nothing may follow the error's
    // name.
    struct Case {
        QStringList arguments;
        std::string reason;
    } cases[] = {
        {{"--ocr-model", QString::fromStdString(broken.string())}, "OCR 模型载入失败：OrtInvalidProtobuf\n"},
        {{"--ocr-config", QString::fromStdString(no_dict.string())}, "OCR 模型载入失败：InvalidValue\n"},
    };
    for (const auto& c : cases) {
        auto result = run(BIN / "lanzhou", QStringList{"--self-test"} + c.arguments, clean_env(dir.path()));
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

TEST(SelfTest, ModelThatLoadsButCannotReadALineFailsTheInference) {
    TempDir dir;
    const std::string model = std::string(LANZHOU_TEST_FIXTURES) + "/tiny_fixed_width.onnx";  // 16 pixels wide only
    // Only the model is replaced, and it loads. The failure therefore has to carry the inference
    // message, not the loading message of the test before. The expected text ends after the colon,
    // because the runtime's own wording follows.
    auto result =
        run(BIN / "lanzhou", {"--self-test", "--ocr-model", QString::fromStdString(model)}, clean_env(dir.path()));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("OCR 离线推理失败：OrtInvalidArgument: "), std::string::npos) << result.err;
}

TEST(SelfTest, APresetQtPlatformIsKept) {
    TempDir dir;
    auto env = clean_env(dir.path());
    env.insert("QT_QPA_PLATFORM", "lanzhou-none");  // only "offscreen" if nothing is set
    auto result = run(BIN / "lanzhou", {"--self-test"}, env);
    // No such platform plugin exists, so Qt itself stops the program and names the platform. Had
    // the program put "offscreen" over the preset value, the self-test would pass and return 0.
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("lanzhou-none"), std::string::npos) << result.err;
}

// ONNX Runtime is opened at run time: without a usable library only OCR is lost. Help and the
// commands without OCR still work; the self-test and analyze-frame name the library and why.
TEST(SelfTest, UnusableOnnxRuntimeCostsTheOcrOnly) {
    TempDir dir;
    const fs::path frame = dir.path() / "frame.png";
    // The frame has to be a readable picture; otherwise analyze-frame could fail over the file and
    // never show how it reports the library.
    ASSERT_TRUE(QImage(64, 36, QImage::Format_RGB32).save(QString::fromStdString(frame.string())));
    // Two ways to be unusable: a path where nothing exists, and an existing library that is not
    // ONNX Runtime.
    const fs::path libraries[] = {dir.path() / "missing/libonnxruntime.so", LANZHOU_TEST_OTHER_LIBRARY};
    for (const auto& library : libraries) {
        auto env = clean_env(dir.path());
        env.insert("LANZHOU_ONNXRUNTIME_LIBRARY", QString::fromStdString(library.string()));
        const std::string reason = "ONNX Runtime 载入失败：";

        // Help has to succeed in both programs although the library cannot be used, which shows
        // that neither needs it merely to start.
        auto help = run(BIN / "lanzhou", {"--help"}, env);
        EXPECT_EQ(help.status, 0) << library << help.err;
        EXPECT_EQ(help.out.rfind("usage: lanzhou", 0), 0u) << help.out;
        EXPECT_EQ(run(BIN / "lanzhou-cli", {"--help"}, env).status, 0) << library;

        auto self_test = run(BIN / "lanzhou", {"--self-test"}, env);
        // The self-test reports the same cause with status 2, where analyze-frame below ends with
        // 1.
        EXPECT_EQ(self_test.status, 2);
        EXPECT_EQ(self_test.out, "");
        EXPECT_NE(self_test.err.find(reason), std::string::npos) << self_test.err;
        EXPECT_NE(self_test.err.find(library.string()), std::string::npos) << self_test.err;

        // Nothing can be downloaded from this address either. Since the library is the expected
        // complaint, it has to be tried before the release data is fetched.
        auto analyze =
            run(BIN / "lanzhou-cli",
                {"analyze-frame", QString::fromStdString(frame.string()), "--data-url", "http://127.0.0.1:1/"}, env);
        EXPECT_EQ(analyze.status, 1);  // a failure, not a wrong command line
        EXPECT_NE(analyze.err.find("lanzhou-cli analyze-frame: " + reason), std::string::npos) << analyze.err;
        EXPECT_NE(analyze.err.find(library.string()), std::string::npos) << analyze.err;
    }
}

TEST(SelfTest, BadCommandLineEndsWithUsage) {
    TempDir dir;
    auto env = clean_env(dir.path());
    // "never" is not a number. Here the delivered program itself has to hand the parser's status
    // on as its exit status.
    auto bad = run(BIN / "lanzhou", {"--request-timeout", "never"}, env);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("usage: lanzhou"), std::string::npos);
}
