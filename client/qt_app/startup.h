#pragma once
// Entry point: command line, process-wide Qt settings, and the choice of mode.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lanzhou::app {

// Paths of the delivered files (see common/app_paths.h for CLIENT_ROOT).
std::filesystem::path CLIENT_ROOT();
std::filesystem::path APP_ICON_PATH();
QString APP_ICON_URL();
std::filesystem::path LOCAL_OCR_MODEL();
std::filesystem::path DEFAULT_OCR_CONFIG();
std::filesystem::path DEFAULT_OCR_MODEL();  // discover_default_ocr_model(), computed once

// The parsed command line.
struct Options {
    QString data_url;
    double request_timeout = 12.0;
    QString ocr_model;
    QString ocr_config;
    bool no_lcu = false;
    bool no_ocr = false;
    bool smoke_test = false;
    std::optional<QString> screenshot;
    bool calibrate_ocr = false;
    bool self_test = false;
};

// The command-line parser: its options, description and help text.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption data_url, request_timeout, ocr_model, ocr_config, no_lcu, no_ocr, smoke_test,
        screenshot, calibrate_ocr, self_test, help;
    CommandLine();
    QString usage() const;  // usage line and option list, as shown by -h/--help
};
std::unique_ptr<CommandLine> build_parser();

// Outcome of parsing: options, or a finished run (help shown: 0; bad command line: 2).
struct ParseOutcome {
    std::optional<Options> options;
    int exit_status = 0;
};
ParseOutcome parse_arguments(const QStringList& arguments);

// Environment lookup, injectable for tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> process_env(const std::string& name);

// The `models` folder of a RapidOCR installation, if one can be located:
//  1. RAPIDOCR_HOME names the installation (the package folder holding `models`);
//  2. else the `rapidocr` or `rapidocr_onnxruntime` package in a site-packages folder of a
//     Python found on PATH, then of the user's own site-packages.
std::optional<std::filesystem::path> locate_rapidocr_models(const EnvLookup& env = process_env);

// The default model: the shipped one, else a RapidOCR recognition model, else the shipped
// path although it is missing (the OCR backend then reports it).
std::filesystem::path discover_default_ocr_model(const std::filesystem::path& local_model,
                                                 const std::optional<std::filesystem::path>& rapidocr_models);
std::filesystem::path discover_default_ocr_model();

// The calibration tool's entry point (tests put their own in its place).
using CalibrationEntry = std::function<int(const QStringList&)>;

// The process entry. `arguments` excludes the program name.
int main(const QStringList& arguments, const CalibrationEntry& calibrate = {});

int run_self_test(const Options& options);

}  // namespace lanzhou::app
