// Command line, default OCR model discovery, client root, and the style helpers.
#include "common/app_paths.h"
#include "qt_app/app_style.h"
#include "published_release/published_release.h"
#include "qt_app/startup.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using lanzhou::app::discover_default_ocr_model;
using lanzhou::app::locate_rapidocr_models;
using lanzhou::app::parse_arguments;
using lanzhou::testing::TempDir;

namespace {

// Captures what a call writes to std::cout and std::cerr.
struct Captured {
    std::string out, err;
};
// Redirects both streams by swapping their stream buffers, so only text written through std::cout
// and std::cerr is caught; printf output would bypass it. The old buffers must go back before the
// strings are returned, because the local buffers die with this function.
template <typename F>
Captured capture(F&& call) {
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    call();
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    return {out.str(), err.str()};
}

// Created on the first call and shared by later ones, so tests that never call this run without a
// QApplication. CommandLine.CalibrationRunsAloneWithoutQtSettings depends on that. The argument
// count and array are static because Qt keeps referring to them for as long as the application
// object lives.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_startup";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace

TEST(CommandLine, DefaultsAndValues) {
    auto defaults = parse_arguments({});
    // Fatal on purpose: the lines below dereference the optional, which is empty when parsing
    // fails.
    ASSERT_TRUE(defaults.options);
    EXPECT_DOUBLE_EQ(defaults.options->request_timeout, 12.0);
    EXPECT_EQ(defaults.options->data_url.toStdString(), lanzhou::release::DEFAULT_DATA_URL);
    EXPECT_EQ(defaults.options->ocr_model.toStdString(), lanzhou::app::DEFAULT_OCR_MODEL().string());
    EXPECT_EQ(defaults.options->ocr_config.toStdString(), lanzhou::app::DEFAULT_OCR_CONFIG().string());
    EXPECT_FALSE(defaults.options->smoke_test || defaults.options->self_test || defaults.options->calibrate_ocr ||
                 defaults.options->no_lcu || defaults.options->no_ocr || defaults.options->screenshot);

    // Covers both ways to give a value: as the next argument (--request-timeout 3.5) and joined
    // with an equals sign (--data-url=...). The two flags that the help text hides are accepted
    // here like the others.
    auto given = parse_arguments({"--request-timeout", "3.5", "--data-url=http://127.0.0.1:1/x", "--no-lcu",
                                  "--no-ocr", "--smoke-test", "--screenshot", "/tmp/shot.png", "--ocr-model",
                                  "m.onnx", "--self-test", "--calibrate-ocr"});
    ASSERT_TRUE(given.options);
    EXPECT_DOUBLE_EQ(given.options->request_timeout, 3.5);
    EXPECT_EQ(given.options->data_url, "http://127.0.0.1:1/x");
    EXPECT_EQ(given.options->ocr_model, "m.onnx");
    EXPECT_EQ(given.options->screenshot.value_or(""), "/tmp/shot.png");
    EXPECT_TRUE(given.options->no_lcu && given.options->no_ocr && given.options->smoke_test &&
                given.options->self_test && given.options->calibrate_ocr);
}

TEST(CommandLine, BadCommandLinesEndWithUsageAndStatusTwo) {
    // In order: a value that is not a number, an option without its value, an unknown long option,
    // a stray positional argument and an unknown short option.
    const std::vector<QStringList> bad{
        {"--request-timeout", "soon"}, {"--request-timeout"}, {"--bogus"}, {"stray"}, {"-x"},
    };
    for (const auto& arguments : bad) {
        lanzhou::app::ParseOutcome outcome;
        auto output = capture([&] { outcome = parse_arguments(arguments); });
        EXPECT_FALSE(outcome.options) << arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.exit_status, 2);
        // Searching backwards from position 0 can only match at index 0, so the usage line has to
        // open the error text; finding it further down would not pass.
        EXPECT_EQ(output.err.rfind("usage: lanzhou", 0), 0u) << output.err;
        EXPECT_NE(output.err.find("error: "), std::string::npos);
    }
}

TEST(CommandLine, HelpListsVisibleOptionsOnly) {
    for (const char* flag : {"-h", "--help"}) {
        lanzhou::app::ParseOutcome outcome;
        auto output = capture([&] { outcome = parse_arguments({flag}); });
        EXPECT_FALSE(outcome.options);
        // Help and a bad command line both leave the options empty; the exit status, 0 here and 2
        // there, tells them apart.
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_NE(output.out.find("启动岚舟助手 Qt6 贴边客户端"), std::string::npos);
        for (const char* shown : {"--data-url", "--request-timeout", "--ocr-model", "--ocr-config", "--no-lcu",
                                  "--no-ocr", "--smoke-test", "--screenshot"})
            EXPECT_NE(output.out.find(shown), std::string::npos) << shown;
        EXPECT_EQ(output.out.find("--self-test"), std::string::npos);
        EXPECT_EQ(output.out.find("--calibrate-ocr"), std::string::npos);
    }
}

TEST(CommandLine, CalibrationRunsAloneWithoutQtSettings) {
    // Clears a value inherited from the caller's environment, so the null check at the end can
    // only fail through something that main itself set.
    unsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    int status = -1;
    // Starts empty so that a callback that never ran (no value) differs from one called with an
    // empty argument list, which is what is expected.
    std::optional<QStringList> calibration_arguments;
    auto output = capture([&] {
        status = lanzhou::app::main({"--calibrate-ocr", "--self-test", "--no-lcu"}, [&](const QStringList& args) {
            calibration_arguments = args;
            return 7;
        });
    });
    // The callback's 7 must come through unchanged as the exit status. --self-test was also given,
    // but calibration takes precedence and no self-test output appears.
    EXPECT_EQ(status, 7);
    EXPECT_EQ(calibration_arguments, QStringList{});
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), nullptr);
    // Holds only while no earlier test in this process has called app(). In the default order the
    // tests that do so, StyleHelpers, come later in the file.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(output.out.find("self-test"), std::string::npos);
}

TEST(OcrModelDiscovery, OrderOfPreference) {
    // The files pile up in one folder and each step adds a candidate that outranks those before
    // it, so the order of the writes is part of the test.
    TempDir dir;
    const fs::path local = dir.path() / "client/resources/paddleocr/rec/inference.onnx";
    const fs::path models = dir.path() / "rapidocr/models";
    fs::create_directories(models);

    // No shipped model, no RapidOCR: the shipped path anyway.
    EXPECT_EQ(discover_default_ocr_model(local, std::nullopt), local);
    // A folder without any recognition model.
    dir.write("rapidocr/models/ch_PP-OCRv4_det_infer.onnx", "x");
    // Neither file qualifies: the first ends in .onnx but has no "rec" in its name, the second has
    // "rec" but the wrong ending.
    dir.write("rapidocr/models/rec_notes.txt", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), local);
    // Case-insensitive order: ab_rec before Ch_rec, although 'C' < 'a' by character code.
    dir.write("rapidocr/models/Ch_rec.onnx", "x");
    dir.write("rapidocr/models/ab_rec.onnx", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "ab_rec.onnx");
    dir.write("rapidocr/models/AA_REC.ONNX", "x");  // the pattern ignores case too
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "AA_REC.ONNX");
    // The preferred model wins over every other.
    dir.write("rapidocr/models/PP-OCRv6_rec_small.onnx", "x");
    // By name alone this file would come last, since "pp" sorts after "aa", "ab" and "ch". It is
    // chosen for being the preferred model, not for its place in the order.
    EXPECT_EQ(discover_default_ocr_model(local, models), models / "PP-OCRv6_rec_small.onnx");
    // The shipped model wins over RapidOCR.
    dir.write("client/resources/paddleocr/rec/inference.onnx", "x");
    EXPECT_EQ(discover_default_ocr_model(local, models), local);
}

TEST(OcrModelDiscovery, LocatesRapidOcrInstallations) {
    TempDir dir;
    std::map<std::string, std::string> env;
    // Stands in for the process environment. It holds the map by reference, so each later change
    // to env is seen by the next call without building a new lookup.
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(locate_rapidocr_models(lookup), std::nullopt);

    // A Python on PATH with the package in its site-packages.
    dir.write("py/bin/python3", "");
    // The package folder is found from the interpreter's place: py/bin/python3 leads to
    // py/lib/python3.11/site-packages. This entry and the next also cover the two package names,
    // rapidocr_onnxruntime and rapidocr.
    dir.write("py/lib/python3.11/site-packages/rapidocr_onnxruntime/models/x_rec.onnx", "x");
    dir.write("home/.local/lib/python3.12/site-packages/rapidocr/models/y_rec.onnx", "x");
    // The first PATH entry does not exist and has to be passed over. The copy under HOME is
    // already on disk, so the result also shows that PATH comes before it.
    env["PATH"] = "/nonexistent:" + (dir.path() / "py/bin").string();
    env["HOME"] = (dir.path() / "home").string();
    EXPECT_EQ(locate_rapidocr_models(lookup), dir.path() / "py/lib/python3.11/site-packages/rapidocr_onnxruntime/models");

    // The user's own site-packages when no Python on PATH has it.
    env["PATH"] = "/nonexistent";
    EXPECT_EQ(locate_rapidocr_models(lookup), dir.path() / "home/.local/lib/python3.12/site-packages/rapidocr/models");

    // RAPIDOCR_HOME comes first.
    dir.write("custom/models/z_rec.onnx", "x");
    // The variable names the parent folder; "models" is appended to it. HOME still leads to a
    // valid copy, so this result shows precedence and not just a fallback.
    env["RAPIDOCR_HOME"] = (dir.path() / "custom").string();
    EXPECT_EQ(locate_rapidocr_models(lookup), dir.path() / "custom/models");
}

TEST(ClientRoot, BuildTreeUsesTheSourceFolderInstalledUsesTheExecutableFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "build/bin");
    fs::create_directories(dir.path() / "opt/lanzhou");
    const fs::path source = dir.path() / "src/client";
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "build/bin", dir.path() / "build/bin", source), source);
    // The same folder spelled differently: "build/./bin" and "build/bin" differ as text, yet must
    // count as the build folder.
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "build/./bin", dir.path() / "build/bin", source), source);
    EXPECT_EQ(lanzhou::client_root_for(dir.path() / "opt/lanzhou", dir.path() / "build/bin", source),
              dir.path() / "opt/lanzhou");
    // The running test lives in the build tree, so its root is the source tree's client folder.
    EXPECT_EQ(lanzhou::client_root(), fs::path(LANZHOU_SOURCE_DIR) / "client");
    EXPECT_EQ(lanzhou::app::APP_ICON_URL(),
              QUrl::fromLocalFile(QString::fromStdString((fs::path(LANZHOU_SOURCE_DIR) / "client/icon.png").string()))
                  .toString());
}

TEST(StyleHelpers, RepolishAppliesChangedProperties) {
    // The application must exist before the first widget is built, so app() comes before the
    // label.
    app().setStyleSheet(lanzhou::app::APP_STYLE);
    QLabel pill("OCR");
    pill.setProperty("pill", true);
    pill.setProperty("pillState", "good");
    // The label is never shown, and Qt applies a style sheet only when a widget is polished.
    // Without this call the palette would not yet carry the sheet's colour.
    pill.ensurePolished();
    EXPECT_EQ(pill.palette().color(QPalette::WindowText), QColor("#67dec8"));
    pill.setProperty("pillState", "warn");
    // Qt does not match style sheet selectors again when a dynamic property changes, so the label
    // would keep its "good" colour without this call.
    lanzhou::app::repolish(&pill);
    EXPECT_EQ(pill.palette().color(QPalette::WindowText), QColor("#f1c35c"));
}

TEST(StyleHelpers, ClearLayoutEmptiesNestedLayoutsAndDefersDeletion) {
    app();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // A QPointer turns null when its object is deleted, which lets the test see the moment of
    // deletion without touching freed memory.
    QPointer<QLabel> first = new QLabel("a");
    QPointer<QLabel> nested_label = new QLabel("b");
    auto* nested = new QHBoxLayout;
    nested->addWidget(nested_label);
    layout->addWidget(first);
    layout->addLayout(nested);
    // The layout now holds the three kinds of item that clearing has to deal with: a widget, a
    // nested layout and a stretch that has neither.
    layout->addStretch();

    lanzhou::app::clear_layout(layout);
    EXPECT_EQ(layout->count(), 0);
    EXPECT_TRUE(first && nested_label);  // still alive until the event loop runs
    // No event loop runs in this test, so the pending deletions are delivered by hand; a null
    // receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(nested_label);
}
