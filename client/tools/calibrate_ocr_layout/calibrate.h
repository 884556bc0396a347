#pragma once
// OCR layout calibration tool.

#include <QStringList>

namespace lanzhou::calibration {

// Entry point of the calibration window; `arguments` excludes the program name.
int main(const QStringList& arguments);

}  // namespace lanzhou::calibration
