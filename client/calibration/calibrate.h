#pragma once
// The OCR layout calibration tool's entry point: `[-h] [SCREENSHOT] [--smoke-test]`.

#include <QStringList>

namespace lanzhou::calibration {

// Runs the calibration window; `arguments` excludes the program name. With --smoke-test it
// prints "OCR calibration smoke test: OK" (status 0) when a screenshot was loaded, else the
// FAILED line (status 1). --help prints the help and returns 0; a bad command line prints the
// usage and returns 2.
int main(const QStringList& arguments);

}  // namespace lanzhou::calibration
