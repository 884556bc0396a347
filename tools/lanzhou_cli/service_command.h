#pragma once
// What the commands that read the published data share: the data service options, the
// client data service built from them, and printing one JSON result.

#include "core/client_app.h"
#include "shared/program.h"

#include <memory>

namespace lanzhou::cli {

// --data-url and --request-timeout, for a command's option table.
std::vector<tools::Option> service_options();

// The client data service of --data-url and --request-timeout (blocking: downloads the release).
std::unique_ptr<core::VelmoClientApp> client_app_from(const tools::Options& options);

// Prints `result` as JSON on standard output (undecodable text replaced); status 0.
int print_json(const release::Json& result);

}  // namespace lanzhou::cli
