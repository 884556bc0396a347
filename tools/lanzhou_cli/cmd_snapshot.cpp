// `snapshot [--lockfile PATH]`: one runtime snapshot of the League client as JSON. It is
// what a user runs when the assistant does not see the client, so it shows the phase
// and the reason, never the credentials it found.
#include "common/text_paths.h"
#include "core/runtime_state.h"
#include "lanzhou_cli/commands.h"

#include <iostream>

namespace lanzhou::cli {

SubCommand snapshot_command() {
    return {{"lanzhou-cli snapshot",
             "",
             "League 客户端的一次运行状态快照（不含凭据）。",
             {{"--lockfile", "PATH", "League 客户端的 lockfile（自动查找不可用时）"}}},
            [](const tools::Options& options) {
                std::optional<std::filesystem::path> lockfile;
                if (auto path = options.value("--lockfile")) lockfile = path_from_utf8(*path);
                core::RuntimeStateOptions state;
                state.discover = [lockfile] { return lcu::discover_credentials(lockfile); };
                core::RuntimeStateProvider provider(std::move(state));
                const core::RuntimeSnapshot snapshot = provider.snapshot();
                provider.close();
                std::cout << snapshot.to_json().dump(2) << std::endl;
                return 0;
            }};
}

}  // namespace lanzhou::cli
