#pragma once
// The sub-commands of lanzhou-cli, each with its own option table. A command writes JSON to
// standard output; the exit statuses are those of shared/program.h (2 for a wrong command line
// or an unreadable frame file, 1 for a failure such as an unreachable data service).

#include "shared/program.h"

namespace lanzhou::cli {

struct SubCommand {
    tools::Command command;
    tools::Body run;
};

SubCommand bootstrap_command();
SubCommand rank_augments_command();
SubCommand item_sets_command();
SubCommand snapshot_command();
SubCommand analyze_frame_command();

}  // namespace lanzhou::cli
