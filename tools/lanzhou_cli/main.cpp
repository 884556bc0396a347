// lanzhou-cli: the engine and the integrations from a shell, JSON on standard output.
#include "common/process_io.h"
#include "lanzhou_cli/commands.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

const char* USAGE =
    "usage: lanzhou-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  bootstrap       [--data-url URL] [--request-timeout SECONDS]\n"
    "  rank-augments   --champion ID [--chosen ID,ID...] [--observed-only] [--data-url URL] [--request-timeout S]\n"
    "  item-sets       --champion ID [--chosen ID,ID...] [--data-url URL] [--request-timeout S]\n"
    "  snapshot        [--lockfile PATH]\n"
    "  analyze-frame   IMAGE [--data-url URL] [--request-timeout S] [--ocr-model PATH] [--ocr-config PATH]\n";

}  // namespace

namespace lanzhou::cli {

int not_available(const std::string& command) {
    std::cerr << "lanzhou-cli: " << command << " 尚未在此版本中提供" << std::endl;
    return 2;
}

}  // namespace lanzhou::cli

int main(int argc, char** argv) {
    using namespace lanzhou::cli;
    const std::map<std::string, int (*)(const Args&)> commands{
        {"bootstrap", cmd_bootstrap}, {"rank-augments", cmd_rank_augments}, {"item-sets", cmd_item_sets},
        {"snapshot", cmd_snapshot},   {"analyze-frame", cmd_analyze_frame},
    };
    lanzhou::prepare_console();
    const std::vector<std::string> arguments = lanzhou::process_arguments(argc, argv);  // UTF-8 everywhere
    if (arguments.empty() || arguments[0] == "-h" || arguments[0] == "--help") {
        (arguments.empty() ? std::cerr : std::cout) << USAGE;
        return arguments.empty() ? 2 : 0;
    }
    auto found = commands.find(arguments[0]);
    if (found == commands.end()) {
        std::cerr << USAGE << "lanzhou-cli: 未知命令: " << arguments[0] << std::endl;
        return 2;
    }
    return found->second(Args(arguments.begin() + 1, arguments.end()));
}
