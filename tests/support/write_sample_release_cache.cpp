// Writes the sample release and its artwork once for a test run (see sample_release_cache.h):
//   write_sample_release_cache FOLDER
#include "shared/sample_artwork.h"
#include "support/sample_release_cache.h"

#include <QGuiApplication>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_sample_release_cache FOLDER\n";
        return 2;
    }
    // The artwork is drawn with Qt's painter; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        const auto release = lanzhou::release::sample::build_sample_release();
        const std::filesystem::path folder = argv[1];
        lanzhou::testing::write_files_blob(release, folder / lanzhou::testing::SAMPLE_RELEASE_BLOB);
        lanzhou::testing::write_files_blob(lanzhou::release::sample::build_sample_artwork(release),
                                           folder / lanzhou::testing::SAMPLE_ARTWORK_BLOB);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
