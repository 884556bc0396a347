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

}  // namespace lanzhou
