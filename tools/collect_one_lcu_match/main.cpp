// collect_one_lcu_match: exports the latest ARAM: Mayhem match of the local League client as
// JSON files under data/ (match_export.h).
#include "collect_one_lcu_match/match_export.h"
#include "common/text_paths.h"
#include "shared/program.h"

#include <iostream>

namespace {

// An option with an empty value name, such as --all-new, is read with flag(), while --lockfile
// names a value and is read with value(). The spellings must match those main looks up.
const lanzhou::tools::Command COMMAND{
    "collect_one_lcu_match",
    "",
    "Export one ARAM: Mayhem (queue 2400) match from the local League Client.",
    {
        {"--lockfile", "LOCKFILE", "League Client lockfile path when automatic discovery is unavailable"},
        {"--all-new", "",
         "export every ARAM: Mayhem match among the recent 20 that is not yet in data/raw, instead of only the latest"},
    },
};

}  // namespace

// Without --lockfile the optional stays empty and goes to credential discovery that way. The
// lambda returns the export's status: 0, or 1 after an error or a failed match.
int main(int argc, char** argv) {
    return lanzhou::tools::run_program(argc, argv, COMMAND, [](const lanzhou::tools::Options& options) {
        std::optional<std::filesystem::path> lockfile;
        if (const auto path = options.value("--lockfile")) lockfile = lanzhou::path_from_utf8(*path);
        return lanzhou::lcu::export_matches(lockfile, options.flag("--all-new"), std::cout, std::cerr);
    });
}
