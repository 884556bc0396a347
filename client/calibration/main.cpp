/*
 * Entry point of the calibration tool: readies the console, turns the arguments into Qt strings,
 * runs the tool and returns finish_process's exit code.
 */
#include "calibration/calibrate.h"
#include "common/process_io.h"

int main(int argc, char** argv) {
    lanzhou::prepare_console();
    QStringList arguments;
    for (const auto& argument : lanzhou::process_arguments(argc, argv)) arguments << QString::fromStdString(argument);
    return lanzhou::finish_process(lanzhou::calibration::main(arguments));
}
