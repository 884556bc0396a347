/*
 * Reads the command line, prepares the Qt application and hands over to one of four modes:
 * calibration, self-test, smoke test or the normal run. Parsing needs no application object and
 * ends either in a filled set of options or in an exit status that main returns unchanged.
 * Calibration branches off before anything of Qt's application is set up; the other modes share
 * the environment defaults, the font and the style sheet, which have to be prepared in that order
 * around the creation of the QApplication. Wrong usage and a failed self-test both give status 2.
 */
#include "app/startup/startup.h"

#include "app/startup/smoke_test.h"
#include "app/startup/start_window.h"
#include "app/widgets/app_style.h"
#include "augment_recognition/error_kind.h"
#include "augment_recognition/ocr_backend.h"
#include "augment_recognition/ocr_model_path.h"
#include "calibration/calibrate.h"
#include "common/app_paths.h"
#include "common/process_io.h"
#include "common/qt_paths.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace lanzhou::app {

namespace fs = std::filesystem;

// ---- command line ---------------------------------------------------------------------

CommandLine::CommandLine()
    : data_url(QStringList{"data-url"},
               QStringLiteral("发布数据服务的基础 URL（默认 %1）").arg(release::DEFAULT_DATA_URL), "URL"),
      request_timeout(QStringList{"request-timeout"}, "每次请求数据服务的超时秒数（默认 12.0）", "SECONDS",
                      QString::number(release::DEFAULT_REQUEST_TIMEOUT, 'f', 1)),
      ocr_model(QStringList{"ocr-model"}, "OCR 识别模型（ONNX 文件）", "PATH"),
      ocr_config(QStringList{"ocr-config"}, "OCR 模型配置（含字符表的 inference.yml）", "PATH"),
      no_lcu(QStringList{"no-lcu"}, "不启动英雄联盟客户端监视"),
      no_ocr(QStringList{"no-ocr"}, "不启动屏幕识别监视"),
      smoke_test(QStringList{"smoke-test"}, "冒烟测试：显示示例状态后退出"),
      screenshot(QStringList{"screenshot"}, "与 --smoke-test 同用：把窗口截图保存为 PNG", "PATH"),
      calibrate_ocr(QStringList{"calibrate-ocr"}, "OCR 区域校准工具"),
      self_test(QStringList{"self-test"}, "自检"),
      help(QStringList{"h", "help"}, "显示帮助并退出") {
    parser.setApplicationDescription(QStringLiteral("启动岚舟助手 Qt6 贴边客户端"));
    // Long options take two dashes: "-self-test" is a mistake to report, not a self-test.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    calibrate_ocr.setFlags(QCommandLineOption::HiddenFromHelp);
    self_test.setFlags(QCommandLineOption::HiddenFromHelp);
    // The parser rejects an option that is missing from this list. The usage text and help_text
    // keep lists of their own, so a new visible option has to be added in all three places.
    for (auto* option : {&help, &data_url, &request_timeout, &ocr_model, &ocr_config, &no_lcu, &no_ocr, &smoke_test,
                         &screenshot, &calibrate_ocr, &self_test})
        parser.addOption(*option);
}

QString CommandLine::usage() const {
    // Written here rather than by QCommandLineParser::helpText(), which needs an
    // application object that does not exist yet when the command line is read.
    QString text = QStringLiteral(
        "usage: lanzhou [-h] [--data-url URL] [--request-timeout SECONDS]\n"
        "               [--ocr-model PATH] [--ocr-config PATH] [--no-lcu] [--no-ocr]\n"
        "               [--smoke-test] [--screenshot PATH]\n");
    return text;
}

std::unique_ptr<CommandLine> build_parser() { return std::make_unique<CommandLine>(); }

namespace {

QString help_text(const CommandLine& cli) {
    QString text = cli.usage() + "\n" + cli.parser.applicationDescription() + "\n\noptions:\n";
    for (const auto* option : {&cli.help, &cli.data_url, &cli.request_timeout, &cli.ocr_model, &cli.ocr_config,
                               &cli.no_lcu, &cli.no_ocr, &cli.smoke_test, &cli.screenshot}) {
        // Builds the left column, for example "-h, --help" or "--request-timeout SECONDS". The
        // latter has 25 characters and is padded to 30, so with the indent and the space its
        // description starts after 33 characters. Longer names are not cut; they push their
        // description to the right.
        QStringList names;
        for (const auto& name : option->names())
            names << (name.size() == 1 ? "-" : "--") + name +
                         (option->valueName().isEmpty() ? "" : " " + option->valueName());
        text += "  " + names.join(", ").leftJustified(30) + " " + option->description() + "\n";
    }
    return text;
}

int usage_error(const CommandLine& cli, const QString& message) {
    std::cerr << cli.usage().toStdString() << "lanzhou: error: " << message.toStdString() << std::endl;
    return 2;
}

}  // namespace

// Checks run in a fixed order: parser errors, help, stray positional arguments, then the timeout
// value. Thus "--help --request-timeout x" prints the help and gives 0, while an unknown option
// next to --help is still an error. Options are set only on full success; otherwise exit_status
// holds the result.
ParseOutcome parse_arguments(const QStringList& arguments) {
    auto cli = build_parser();
    ParseOutcome outcome;
    // QCommandLineParser skips the first item as the program's name, so one is put in front and
    // the caller's list must come without it. parse() reports errors through its return value,
    // where process() would end the program itself.
    if (!cli->parser.parse(QStringList{"lanzhou"} + arguments)) {
        outcome.exit_status = usage_error(*cli, cli->parser.errorText());
        return outcome;
    }
    if (cli->parser.isSet(cli->help)) {
        std::cout << help_text(*cli).toStdString();
        std::cout.flush();
        outcome.exit_status = 0;
        return outcome;
    }
    if (!cli->parser.positionalArguments().isEmpty()) {
        outcome.exit_status =
            usage_error(*cli, "unrecognized arguments: " + cli->parser.positionalArguments().join(' '));
        return outcome;
    }
    Options options;
    // This option is declared without a default value, unlike the timeout, so the fallback is
    // applied here.
    options.data_url = cli->parser.isSet(cli->data_url) ? cli->parser.value(cli->data_url)
                                                        : QString::fromUtf8(release::DEFAULT_DATA_URL);
    bool ok = true;
    const QString timeout = cli->parser.value(cli->request_timeout);
    options.request_timeout = timeout.trimmed().toDouble(&ok);
    if (!ok) {
        outcome.exit_status = usage_error(*cli, "argument --request-timeout: invalid float value: '" + timeout + "'");
        return outcome;
    }
    options.ocr_model = cli->parser.isSet(cli->ocr_model)
                            ? cli->parser.value(cli->ocr_model)
                            : qt_from_path(recognition::default_ocr_model());
    options.ocr_config = cli->parser.isSet(cli->ocr_config)
                             ? cli->parser.value(cli->ocr_config)
                             : qt_from_path(lanzhou::default_ocr_config_path());
    options.no_lcu = cli->parser.isSet(cli->no_lcu);
    options.no_ocr = cli->parser.isSet(cli->no_ocr);
    options.smoke_test = cli->parser.isSet(cli->smoke_test);
    // Left empty when not given, which is how the smoke test knows that no picture is wanted and
    // that the short delay will do.
    if (cli->parser.isSet(cli->screenshot)) options.screenshot = cli->parser.value(cli->screenshot);
    options.calibrate_ocr = cli->parser.isSet(cli->calibrate_ocr);
    options.self_test = cli->parser.isSet(cli->self_test);
    outcome.options = std::move(options);
    return outcome;
}

// ---- modes ------------------------------------------------------------------------------

int run_self_test(const Options& options) {
    // Collected first and reported together, so that one run names each absent file instead of
    // stopping at the first.
    std::vector<std::string> missing;
    // With an error code exists() does not throw: a path that cannot be examined yields false and
    // is listed as missing.
    std::error_code ec;
    for (const fs::path& path : {lanzhou::app_icon_path(), lanzhou::client_root() / "resources" / "ocr_layout.json",
                                 path_from_qt(options.ocr_model)}) {
        if (!fs::exists(path, ec)) missing.push_back(utf8_from_path(path));
    }
    if (!missing.empty()) {
        std::string text = "发布包缺少资源：\n";
        for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? "\n" : "") + missing[i];
        std::cerr << text << std::endl;
        return 2;
    }

    recognition::OnnxPaddleOcrBackend backend(path_from_qt(options.ocr_model), path_from_qt(options.ocr_config));
    if (!backend.available()) {
        std::cerr << backend.unavailable_reason().value_or("OCR 模型不可用") << std::endl;
        return 2;
    }
    try {
        // A blank three-channel image, 48 rows by 320 columns, is enough to push one inference
        // through the model. The recognized text is dropped; only an exception counts as failure.
        cv::Mat black(48, 320, CV_8UC3, cv::Scalar::all(0));
        (void)backend.recognize_line(black);
    } catch (const std::exception& error) {
        std::cerr << "OCR 离线推理失败：" << recognition::error_kind_name(error) << ": " << error.what() << std::endl;
        return 2;
    } catch (...) {
        std::cerr << "OCR 离线推理失败：UnknownError: " << std::endl;
        return 2;
    }
    // This mode never enters the event loop, so pending events are handled once here before
    // success is reported.
    QCoreApplication::processEvents();
    std::cout << "Qt / ONNX Runtime / OCR model self-test: OK" << std::endl;
    return 0;
}

namespace {

// A value already in the environment wins, so a user can still choose another platform or scaling
// policy. Qt reads these variables while the QApplication is built; setting them later would have
// no effect.
void set_default_env(const char* name, const char* value) {
    if (!std::getenv(name)) qputenv(name, value);
}

}  // namespace

// A given `calibrate` replaces the built-in calibration tool and receives the same arguments.
int main(const QStringList& arguments, const CalibrationEntry& calibrate) {
    auto parsed = parse_arguments(arguments);
    if (!parsed.options) return parsed.exit_status;
    const Options& options = *parsed.options;

    // Taken before the QApplication below exists, since a process can hold only one at a time and
    // the tool runs without this one. It also takes precedence over the self-test and smoke test
    // flags.
    if (options.calibrate_ocr) {
        // The tool takes no screenshot from here (--screenshot names the smoke test's picture);
        // its own smoke test captures the screen instead.
        const QStringList tool_arguments =
            options.smoke_test ? QStringList{QStringLiteral("--smoke-test")} : QStringList{};
        return calibrate ? calibrate(tool_arguments) : lanzhou::calibration::main(tool_arguments);
    }

    set_default_env("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
#ifdef _WIN32
    // Windows always has a desktop, and Qt's offscreen platform there draws no system font (it
    // reads fonts from a folder of its own): the smoke test shows its window for a moment.
    if (options.self_test) set_default_env("QT_QPA_PLATFORM", "offscreen");
#else
    if (options.smoke_test || options.self_test) set_default_env("QT_QPA_PLATFORM", "offscreen");
#endif

    // QApplication keeps references to argc and argv, which must stay valid as long as it lives,
    // hence the static storage. Qt sees just a program name, so it cannot interpret or remove any
    // of the real arguments.
    static int qt_argc = 1;
    static char program_name[] = "lanzhou";
    static char* qt_argv[] = {program_name, nullptr};
    QApplication application(qt_argc, qt_argv);
    QApplication::setApplicationName(QStringLiteral("岚舟助手"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // If WINDIR is D:\Win, the font sought is D:\Win\Fonts\msyh.ttc. Where no such file exists, as
    // on other systems, the check is false without throwing and Qt keeps its own fonts.
    const QString windir = qEnvironmentVariable("WINDIR", QStringLiteral("C:\\Windows"));
    const fs::path font = path_from_qt(windir) / "Fonts" / "msyh.ttc";
    std::error_code ec;
    if (fs::is_regular_file(font, ec)) QFontDatabase::addApplicationFont(qt_from_path(font));

    application.setStyleSheet(APP_STYLE);

    // The self-test wins when both test flags are given. Each mode runs while the local
    // application object is alive, and its status becomes the exit status of the process.
    if (options.self_test) return run_self_test(options);
    if (options.smoke_test) return run_smoke_test(options);
    return run_normal(options);
}

}  // namespace lanzhou::app
