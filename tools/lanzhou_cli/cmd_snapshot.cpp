#include "lanzhou_cli/commands.h"

namespace lanzhou::cli {

int cmd_snapshot(const Args&) { return not_available("snapshot"); }

}  // namespace lanzhou::cli
