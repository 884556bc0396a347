/*
 * Hands the process arguments to the application as Qt strings and ends the process with the
 * status it returns.
 */
#include "app/startup/startup.h"
#include "common/process_io.h"

#include <cstdio>
#include <iostream>
#include <exception>

int main(int argc, char** argv) {
    lanzhou::prepare_console();
    QStringList arguments;
    for (const auto& argument : lanzhou::process_arguments(argc, argv)) arguments << QString::fromStdString(argument);
    // Kept when the call below throws, so a failed start exits non-zero.
    int status = 1;
    try {
        status = lanzhou::app::main(arguments);
    } catch (const std::exception& error) {  // the program's own folder unknown, say
        std::fprintf(stderr, "岚舟助手无法启动：%s\n", error.what());
    }
    std::cout.flush();
    return lanzhou::finish_process(status);
}
