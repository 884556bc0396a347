#pragma once
// The sub-commands of lanzhou-cli. Each takes its own arguments (without the command
// name), writes JSON to standard output and returns the exit status: 0 on success,
// 2 with a message on standard error for bad arguments or data errors.

#include <string>
#include <vector>

namespace lanzhou::cli {

using Args = std::vector<std::string>;

int cmd_bootstrap(const Args& args);
int cmd_rank_augments(const Args& args);
int cmd_item_sets(const Args& args);
int cmd_snapshot(const Args& args);
int cmd_analyze_frame(const Args& args);

// Reports a command that this build does not provide yet (exit status 2).
int not_available(const std::string& command);

}  // namespace lanzhou::cli
