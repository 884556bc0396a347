// grab_x11_window TITLE OUT.png: saves what the X display shows of a top-level window, for
// looking at the assistant's windows under Xvfb by hand.
#include "support/x11_windows.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: grab_x11_window TITLE OUT.png\n";
        return 2;
    }
    const auto window = lanzhou::testing::wait_for_window(argv[1], std::chrono::seconds(10));
    if (!window) {
        std::cerr << "grab_x11_window: no window titled " << argv[1] << "\n";
        return 1;
    }
    const cv::Mat picture = lanzhou::testing::grab_window(*window);
    if (picture.empty() || !cv::imwrite(argv[2], picture)) {
        std::cerr << "grab_x11_window: cannot grab or write " << argv[2] << "\n";
        return 1;
    }
    std::cout << window->width << "x" << window->height << "+" << window->x << "+" << window->y << "\n";
    return 0;
}
