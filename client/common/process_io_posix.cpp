#include "common/process_io.h"

#include <cstdlib>

namespace lanzhou {

std::vector<std::string> process_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment_utf8(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void prepare_console() {}

int finish_process(int status) { return status; }

}  // namespace lanzhou
