/*
 * Ignores its arguments, prints a notice to stderr and returns 2.
 */
#include "calibrate_ocr_layout/calibrate.h"

#include <iostream>

namespace lanzhou::calibration {

int main(const QStringList&) {
    std::cerr << "OCR 区域校准工具尚未在此版本中提供" << std::endl;
    return 2;
}

}  // namespace lanzhou::calibration
