#pragma once
// The process's own command line and console, per platform.

#include <optional>
#include <string>
#include <vector>

namespace lanzhou {

// The command-line arguments without the program name, as UTF-8 (decoded from UTF-16 on
// Windows, taken as they are elsewhere).
std::vector<std::string> process_arguments(int argc, char** argv);

// An environment variable's value as UTF-8 (read through the wide API on Windows, where the
// narrow one passes through the ANSI code page); absent when it is not set.
std::optional<std::string> environment_utf8(const char* name);

// Makes the console show the UTF-8 texts the program writes (a no-op where it already does).
// A windowed Windows program started from a console writes to that console.
void prepare_console();

// Ends a program whose own objects are all gone, with `status`. On Windows the process ends at
// once after the standard streams are flushed, without the libraries' unload handlers: under
// load, one of those (Qt, ONNX Runtime or the C++ runtime) can wait forever on a thread that the
// system already ended, and a program that never exits keeps its files and its place in the task
// list. Elsewhere it returns `status` for `main` to return.
int finish_process(int status);

}  // namespace lanzhou
