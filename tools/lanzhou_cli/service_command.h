#pragma once
// What the commands that read the published data share: the data service options, the
// client data service built from them, and printing one JSON result.

#include "core/client_app.h"
#include "lanzhou_cli/cli_args.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace lanzhou::cli {

// `options` plus --data-url and --request-timeout.
std::set<std::string> with_service_options(std::set<std::string> options = {});

// The client data service of --data-url and --request-timeout (blocking: downloads the release).
std::unique_ptr<core::VelmoClientApp> client_app_from(const ArgReader& reader);

// UsageError for the first positional argument, if any.
void reject_positional(const ArgReader& reader);

// Runs `query` and prints its JSON (status 0); any error goes to standard error as
// "lanzhou-cli COMMAND: message" with status 2.
int print_json(const char* command, const std::function<release::Json()>& query);

}  // namespace lanzhou::cli
