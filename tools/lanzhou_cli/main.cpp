// lanzhou-cli: the engine and the integrations from a shell, JSON on standard output.
#include "common/process_io.h"
#include "lanzhou_cli/commands.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace lanzhou;

// The order here is the order in which the overview lists the commands.
std::vector<cli::SubCommand> sub_commands() {
    return {cli::bootstrap_command(), cli::rank_augments_command(), cli::item_sets_command(), cli::snapshot_command(),
            cli::analyze_frame_command()};
}

// The first line of each command's usage.
std::string overview(const std::vector<cli::SubCommand>& commands) {
    std::string text = "用法：lanzhou-cli COMMAND [选项]（lanzhou-cli COMMAND --help 列出它的选项）\n\n命令：\n";
    for (const auto& sub : commands) {
        const std::string usage = tools::usage(sub.command);
        // Keeps what lies between the first space and the first line break: for "A B C" and a
        // break, these are at 1 and 5, so 3 characters, "B C", remain.
        text += "  " + usage.substr(usage.find(' ') + 1, usage.find('\n') - usage.find(' ') - 1) + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_console();
    const std::vector<std::string> arguments = process_arguments(argc, argv);  // UTF-8 everywhere
    const auto commands = sub_commands();
    // Help is recognised here in first place only; "bootstrap --help" goes on to run_command. A
    // missing command prints the same text, but to standard error with status 2, keeping standard
    // output free for results.
    if (arguments.empty() || arguments[0] == "-h" || arguments[0] == "--help") {
        (arguments.empty() ? std::cerr : std::cout) << overview(commands);
        return arguments.empty() ? 2 : 0;
    }
    for (const auto& sub : commands) {
        // Command names carry the program's prefix, so it is added before comparing; the command
        // then gets the arguments after its own name.
        if (sub.command.name == "lanzhou-cli " + arguments[0])
            return tools::run_command({arguments.begin() + 1, arguments.end()}, sub.command, sub.run, std::cout,
                                      std::cerr);
    }
    std::cerr << overview(commands) << "lanzhou-cli: 未知命令: " << arguments[0] << std::endl;
    return 2;
}
