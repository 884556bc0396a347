#pragma once
// Opening a shared library (.so, DLL) at run time and finding its functions, per platform.

#include <filesystem>
#include <string>
#include <vector>

namespace lanzhou {

// A function of an opened library; cast it to its real type before calling it.
using LibraryFunction = void (*)();

// Opens the library file at `path` (the libraries it needs are looked for beside it first on
// Windows). Returns nullptr on failure, with the system's reason as UTF-8 in `error`.
void* open_shared_library(const std::filesystem::path& path, std::string& error);

// The exported function `name` of an opened library, or nullptr with the system's reason in `error`.
LibraryFunction shared_library_function(void* library, const char* name, std::string& error);

// Unloads a library that is no longer needed.
void close_shared_library(void* library);

// The libraries among `names` (file names, no folder) that the system cannot load from where it
// looks for a program's libraries: on Windows the program's folder, then the system's. Each one
// found is loaded only to check, and unloaded at once.
std::vector<std::string> missing_libraries(const std::vector<std::string>& names);

}  // namespace lanzhou
