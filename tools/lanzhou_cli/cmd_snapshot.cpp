// `snapshot [--lockfile PATH]`: one runtime snapshot of the League client as JSON. It is
// what a user runs when the assistant does not see the client, so it shows the phase
// and the reason, never the credentials it found.
#include "common/text_paths.h"
#include "core/runtime_state.h"
#include "lanzhou_cli/cli_args.h"
#include "lanzhou_cli/commands.h"

#include <iostream>

namespace lanzhou::cli {

int cmd_snapshot(const Args& args) {
    std::optional<std::filesystem::path> lockfile;
    try {
        ArgReader reader(args, {"--lockfile"});
        if (!reader.positional().empty()) throw UsageError("多余的参数: " + reader.positional().front());
        if (auto path = reader.value("--lockfile")) lockfile = path_from_utf8(*path);
    } catch (const UsageError& error) {
        std::cerr << "lanzhou-cli snapshot: " << error.what() << std::endl;
        return 2;
    }
    core::RuntimeStateOptions options;
    options.discover = [lockfile] { return lcu::discover_credentials(lockfile); };
    core::RuntimeStateProvider provider(std::move(options));
    const core::RuntimeSnapshot snapshot = provider.snapshot();
    provider.close();
    std::cout << snapshot.to_json().dump(2) << std::endl;
    return 0;
}

}  // namespace lanzhou::cli
