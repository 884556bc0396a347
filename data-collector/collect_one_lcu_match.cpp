// Exports the latest ARAM: Mayhem match of the local League client as JSON files.
#include "lcu/match_export.h"

#include <iostream>

int main(int argc, char** argv) {
    return lanzhou::lcu::collect_one_lcu_match_main(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                                    std::cerr);
}
