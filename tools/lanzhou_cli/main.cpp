// lanzhou-cli: the engine and the integrations from a shell, JSON on standard output.
#include "common/process_io.h"
#include "lanzhou_cli/commands.h"

#include <cstring>
#include <iostream>
#include <map>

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
        {"bootstrap", cmd_bootstrap},         {"rank-augments", cmd_rank_augments}, {"item-sets", cmd_item_sets},
        {"snapshot", cmd_snapshot},           {"analyze-frame", cmd_analyze_frame},
    };
    lanzhou::prepare_console();
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        (argc < 2 ? std::cerr : std::cout) << USAGE;
        return argc < 2 ? 2 : 0;
    }
    auto found = commands.find(argv[1]);
    if (found == commands.end()) {
        std::cerr << USAGE << "lanzhou-cli: 未知命令: " << argv[1] << std::endl;
        return 2;
    }
    return found->second(Args(argv + 2, argv + argc));
}
