/*
 * Drops the program name and exits with the calibration entry's status.
 */
#include "calibrate_ocr_layout/calibrate.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return lanzhou::calibration::main(arguments);
}
