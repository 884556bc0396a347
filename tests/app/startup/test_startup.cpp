// Command line, client root, and the style helpers.
#include "app/images/app_icon.h"
#include "app/startup/startup.h"
#include "app/widgets/app_style.h"
#include "augment_recognition/ocr_model_path.h"
#include "common/app_paths.h"
#include "published_release/published_release.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using lanzhou::app::parse_arguments;
using lanzhou::testing::TempDir;

namespace {

// Captures what a call writes to std::cout and std::cerr.
struct Captured {
    std::string out, err;
};
template <typename F>
Captured capture(F&& call) {
    // Swapping the stream buffers catches what is written through std::cout and std::cerr in this
    // process, not printf() or a child's output. The old buffers go back before the local ones are
    // destroyed, since the global streams outlive this function.
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    call();
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    return {out.str(), err.str()};
}

// Created on first use instead of at program start, because the calibration test requires that no
// application object exists. Only tests placed after it may call this; the object then stays for
// the rest of the process.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_startup";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace

TEST(CommandLine, DefaultsAndValues) {
    // The list holds the arguments without the program name, so an empty one stands for a plain
    // start.
    auto defaults = parse_arguments({});
    ASSERT_TRUE(defaults.options);
    EXPECT_DOUBLE_EQ(defaults.options->request_timeout, 12.0);
    EXPECT_EQ(defaults.options->data_url.toStdString(), lanzhou::release::DEFAULT_DATA_URL);
    EXPECT_EQ(defaults.options->ocr_model.toStdString(), lanzhou::recognition::default_ocr_model().string());
    EXPECT_EQ(defaults.options->ocr_config.toStdString(), lanzhou::default_ocr_config_path().string());
    // `screenshot` is an optional, so in this expression it counts as true when a path was given,
    // even an empty one.
    EXPECT_FALSE(defaults.options->smoke_test || defaults.options->self_test || defaults.options->calibrate_ocr ||
                 defaults.options->no_lcu || defaults.options->no_ocr || defaults.options->screenshot);

    // Covers both ways to pass a value, "--name value" and "--name=value", and combines modes that
    // exclude each other when run: parsing accepts them together and leaves the choice to the
    // caller.
    auto given = parse_arguments({"--request-timeout", "3.5", "--data-url=http://127.0.0.1:1/x", "--no-lcu", "--no-ocr",
                                  "--smoke-test", "--screenshot", "/tmp/shot.png", "--ocr-model", "m.onnx",
                                  "--self-test", "--calibrate-ocr"});
    ASSERT_TRUE(given.options);
    EXPECT_DOUBLE_EQ(given.options->request_timeout, 3.5);
    EXPECT_EQ(given.options->data_url, "http://127.0.0.1:1/x");
    EXPECT_EQ(given.options->ocr_model, "m.onnx");
    EXPECT_EQ(given.options->screenshot.value_or(""), "/tmp/shot.png");
    EXPECT_TRUE(given.options->no_lcu && given.options->no_ocr && given.options->smoke_test &&
                given.options->self_test && given.options->calibrate_ocr);
}

TEST(CommandLine, BadCommandLinesEndWithUsageAndStatusTwo) {
    // The cases are a value that is no number, a missing value, an unknown long option, a stray
    // word, an unknown short option, and long names with a single dash.
    const std::vector<QStringList> bad{
        {"--request-timeout", "soon"},
        {"--request-timeout"},
        {"--bogus"},
        {"stray"},
        {"-x"},
        {"-self-test"},
        {"-smoke-test"},
        {"-data-url", "http://127.0.0.1:1/"},  // long options take two dashes
    };
    for (const auto& arguments : bad) {
        lanzhou::app::ParseOutcome outcome;
        auto output = capture([&] { outcome = parse_arguments(arguments); });
        // Empty options tell the caller to stop, and exit_status says with what. Help uses the
        // same form with status 0, so the two differ by status and by stream: errors go to stderr,
        // help to stdout.
        EXPECT_FALSE(outcome.options) << arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.exit_status, 2);
        EXPECT_EQ(output.err.rfind("usage: lanzhou", 0), 0u) << output.err;
        EXPECT_NE(output.err.find("error: "), std::string::npos);
    }
}

TEST(CommandLine, HelpListsVisibleOptionsOnly) {
    for (const char* flag : {"-h", "--help"}) {
        lanzhou::app::ParseOutcome outcome;
        auto output = capture([&] { outcome = parse_arguments({flag}); });
        EXPECT_FALSE(outcome.options);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_NE(output.out.find("启动岚舟助手 Qt6 贴边客户端"), std::string::npos);
        for (const char* shown : {"--data-url", "--request-timeout", "--ocr-model", "--ocr-config", "--no-lcu",
                                  "--no-ocr", "--smoke-test", "--screenshot"})
            EXPECT_NE(output.out.find(shown), std::string::npos) << shown;
        // These two are accepted by the parser, as the test of given values shows, but must stay
        // out of the help text.
        EXPECT_EQ(output.out.find("--self-test"), std::string::npos);
        EXPECT_EQ(output.out.find("--calibrate-ocr"), std::string::npos);
    }
}

TEST(CommandLine, CalibrationRunsAloneWithoutQtSettings) {
    // Cleared first, so a value inherited from the shell cannot be mistaken for one set by main().
    unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    int status = -1;
    std::optional<QStringList> calibration_arguments;
    auto output = capture([&] {
        // The calibration step is passed in as a function. Its result of 7 is neither success nor
        // the usage status 2, so getting it back shows that main() returns it unchanged.
        status = lanzhou::app::main({"--calibrate-ocr", "--self-test", "--no-lcu"}, [&](const QStringList& args) {
            calibration_arguments = args;
            return 7;
        });
    });
    EXPECT_EQ(status, 7);
    // An unset optional is not equal to an empty list, so this proves two things: the function was
    // called, and the other options were not passed on to it.
    EXPECT_EQ(calibration_arguments, QStringList{});
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), nullptr);
    // Holds only while no earlier test in this process has created an application, which is why
    // app() is first called further down.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(output.out.find("self-test"), std::string::npos);
}

TEST(ClientRoot, BuildTreeUsesTheSourceFolderInstalledUsesTheExecutableFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "build/bin");
    fs::create_directories(dir.path() / "opt/lanzhou");
    const fs::path source = dir.path() / "src/client";
    // The arguments are the executable's folder, the build's folder for executables, and the
    // source tree's client folder. When the first two are the same folder the third is the answer,
    // otherwise the first. `source` is never created here, so it need not exist.
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "build/bin", dir.path() / "build/bin", source), source);
    // The same folder in another spelling: comparing the paths as plain text would take this for
    // an installed program.
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "build/./bin", dir.path() / "build/bin", source), source);
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "opt/lanzhou", dir.path() / "build/bin", source),
              dir.path() / "opt/lanzhou");
    // The running test lives in the build tree, so its root is the source tree's client folder.
    EXPECT_EQ(lanzhou::client_root(), fs::path(LANZHOU_SOURCE_DIR) / "client");
    EXPECT_EQ(lanzhou::app::app_icon_url(),
              QUrl::fromLocalFile(QString::fromStdString((fs::path(LANZHOU_SOURCE_DIR) / "client/icon.png").string()))
                  .toString());
}

TEST(StyleHelpers, RepolishAppliesChangedProperties) {
    // The application has to exist before the first widget, and the sheet set on it reaches the
    // label without a parent.
    app().setStyleSheet(lanzhou::app::APP_STYLE);
    QLabel pill("OCR");
    pill.setProperty("pill", true);
    pill.setProperty("pillState", "good");
    // Applies the style sheet now; normally that waits until the widget is shown, and this one
    // never is.
    pill.ensurePolished();
    EXPECT_EQ(pill.palette().color(QPalette::WindowText), QColor("#67dec8"));
    pill.setProperty("pillState", "warn");
    // Qt does not evaluate the sheet's property selectors again when a property changes. Without
    // this call the label would keep the colour for "good".
    lanzhou::app::repolish(&pill);
    EXPECT_EQ(pill.palette().color(QPalette::WindowText), QColor("#f1c35c"));
}

TEST(StyleHelpers, ClearLayoutEmptiesNestedLayoutsAndDefersDeletion) {
    app();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // A QPointer turns null when its object is deleted, which lets the test watch the labels
    // without owning them.
    QPointer<QLabel> first = new QLabel("a");
    QPointer<QLabel> nested_label = new QLabel("b");
    auto* nested = new QHBoxLayout;
    nested->addWidget(nested_label);
    layout->addWidget(first);
    layout->addLayout(nested);
    layout->addStretch();

    lanzhou::app::clear_layout(layout);
    // The label, the nested layout and the stretch made three items, and all are gone at once,
    // while the labels themselves are still to be deleted.
    EXPECT_EQ(layout->count(), 0);
    EXPECT_TRUE(first && nested_label);  // still alive until the event loop runs
    // Delivers the pending deleteLater() requests of all objects directly, so the test needs no
    // running event loop. An ordinary processEvents() call here would not be sure to handle them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(nested_label);
}
