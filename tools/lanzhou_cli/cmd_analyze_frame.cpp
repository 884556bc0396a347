#include "lanzhou_cli/commands.h"

namespace lanzhou::cli {

int cmd_analyze_frame(const Args&) { return not_available("analyze-frame"); }

}  // namespace lanzhou::cli
