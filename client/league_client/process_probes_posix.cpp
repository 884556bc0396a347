// Elsewhere than on Windows there is no registry and no native process query.
#include "league_client/credentials.h"

namespace lanzhou::lcu {

std::vector<std::filesystem::path> windows_registry_lockfiles() { return {}; }

std::optional<LcuCredentials> credentials_from_native_process() { return std::nullopt; }

std::optional<std::string> native_process_command_line(unsigned long) { return std::nullopt; }

}  // namespace lanzhou::lcu
