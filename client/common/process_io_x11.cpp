#include "common/process_io.h"

namespace lanzhou {

std::vector<std::string> process_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepare_console() {}

}  // namespace lanzhou
