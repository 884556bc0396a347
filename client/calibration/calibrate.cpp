/*
 * Runs the calibration tool from argument parsing to the end of the Qt event loop. Arguments are
 * handled before any application object exists, so help and usage errors need no display. The
 * smoke test follows the same path as a normal run, but replaces the dialogs with console output
 * and ends itself through a timer. The exit code is 0 for success or help, 1 for a smoke test
 * without an image and 2 for bad arguments.
 */
#include "calibration/calibrate.h"

#include "calibration/calibration_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace lanzhou::calibration {

namespace {

constexpr const char* USAGE = "usage: lanzhou-calibrate [-h] [screenshot] [--smoke-test]";

// The Windows font folder's Microsoft YaHei, when present, so that the labels match the game's.
void use_windows_font() {
    const QString folder = qEnvironmentVariable("WINDIR", QStringLiteral("C:\\Windows"));  // wide on Windows
    const QString font_file = QDir(folder).filePath(QStringLiteral("Fonts/msyh.ttc"));
    if (QFileInfo::exists(font_file)) QFontDatabase::addApplicationFont(font_file);
    // Set even when the file was not found; Qt then substitutes another font if the family is
    // missing.
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 10));
}

}  // namespace

// Expects the arguments without the program name, which is put in front for the parser below.
int main(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("拖拽校准岚舟助手 OCR 区域"));
    parser.addPositionalArgument(QStringLiteral("screenshot"), QStringLiteral("启动时打开的截图文件"),
                                 QStringLiteral("[screenshot]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示帮助并退出"));
    const QCommandLineOption smoke_test(QStringLiteral("smoke-test"), QStringLiteral("载入截图后检查并退出"));
    parser.addOption(help);
    parser.addOption(smoke_test);
    // parse() only reports failure, whereas process() would end the program itself and needs an
    // application object.
    const bool parsed = parser.parse(QStringList{QStringLiteral("lanzhou-calibrate")} + arguments);
    if (parsed && parser.isSet(help)) {
        // Written here: QCommandLineParser::helpText() needs the application object, which
        // does not exist yet.
        std::cout << USAGE << "\n"
                  << parser.applicationDescription().toStdString() << "\n\n"
                  << "positional arguments:\n"
                  << "  screenshot        启动时打开的截图文件；不给出时截取当前游戏窗口\n\n"
                  << "options:\n"
                  << "  -h, --help        显示帮助并退出\n"
                  << "  --smoke-test      载入截图后检查并退出\n";
        return 0;
    }
    // Two positional arguments parse without an error, so the error text is empty and the message
    // falls back to "too many arguments". An unknown option lands here even next to --help.
    if (!parsed || parser.positionalArguments().size() > 1) {
        std::cerr << USAGE << "\nerror: "
                  << (parser.errorText().isEmpty() ? "too many arguments" : parser.errorText().toStdString())
                  << std::endl;
        return 2;
    }
    const bool smoke = parser.isSet(smoke_test);
    // Must come before QApplication, which picks its platform plugin on construction. A value
    // already in the environment wins.
    if (smoke && !std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // QApplication keeps references to argc and argv, so both must outlive it.
    static int qt_argc = 1;
    static char program_name[] = "lanzhou-calibrate";
    static char* qt_argv[] = {program_name, nullptr};
    QApplication application(qt_argc, qt_argv);
    use_windows_font();

    std::optional<QString> screenshot;
    if (!parser.positionalArguments().isEmpty()) screenshot = parser.positionalArguments().front();
    CalibrationSeams seams = CalibrationSeams::real();
    if (smoke) {  // nothing may wait for a user
        // A modal dialog would block an unattended run, so all three message kinds go to stderr
        // and closing discards changes without asking.
        seams.warn = seams.critical = seams.inform = [](QWidget*, const QString& title, const QString& text) {
            std::cerr << title.toStdString() << ": " << text.toStdString() << std::endl;
        };
        seams.confirm_close = [](QWidget*) { return CloseAnswer::Discard; };
    }
    CalibrationWindow window(std::move(seams), screenshot);
    window.show();
    if (smoke) {
        // Fires once exec() is running, because exit() has no effect before the event loop starts.
        // The window is the context object, so the callback cannot run after it is destroyed.
        QTimer::singleShot(250, &window, [&window] {
            const bool loaded = !window.canvas->image().isNull();
            std::cout << "OCR calibration smoke test: " << (loaded ? "OK" : "FAILED (no screenshot)") << std::endl;
            QCoreApplication::exit(loaded ? 0 : 1);
        });
    }
    return QApplication::exec();
}

}  // namespace lanzhou::calibration
