#pragma once
// The smoke test: loads the published data, shows the main window in a fixed sample state
// (the release's third champion with one chosen augment and a visible offer) for a moment,
// optionally saves a picture of it, prints one line and exits.

namespace lanzhou::app {

struct Options;

// Returns the process's exit status: 0 with the OK line; 2 when the data cannot be loaded, the
// release is too small for the sample state or the picture cannot be written.
int run_smoke_test(const Options& options);

}  // namespace lanzhou::app
