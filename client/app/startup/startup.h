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
    QCommandLineOption data_url, request_timeout, ocr_model, ocr_config, no_lcu, no_ocr, smoke_test, screenshot,
        calibrate_ocr, self_test, help;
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

// The calibration tool's entry point (tests put their own in its place).
using CalibrationEntry = std::function<int(const QStringList&)>;

// The process entry. `arguments` excludes the program name.
int main(const QStringList& arguments, const CalibrationEntry& calibrate = {});

int run_self_test(const Options& options);

}  // namespace lanzhou::app
