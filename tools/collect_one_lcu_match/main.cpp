// Exports the latest ARAM: Mayhem match of the local League client as JSON files.
#include "collect_one_lcu_match/match_export.h"
#include "common/process_io.h"

#include <iostream>

int main(int argc, char** argv) {
    lanzhou::prepare_console();
    return lanzhou::lcu::collect_one_lcu_match_main(lanzhou::process_arguments(argc, argv), std::cout, std::cerr);
}
