#include "lanzhou_cli/commands.h"

namespace lanzhou::cli {

int cmd_bootstrap(const Args&) { return not_available("bootstrap"); }
int cmd_rank_augments(const Args&) { return not_available("rank-augments"); }
int cmd_item_sets(const Args&) { return not_available("item-sets"); }

}  // namespace lanzhou::cli
