// The League client's credentials as discovery finds them: the bytes as a lockfile on disk,
// as the client's command line, and as the JSON the PowerShell process query prints.
// A lockfile that does not parse is a runtime_error; the other two answer "nothing found".

#include "fuzz_support.h"
#include "league_client/credentials.h"

using namespace lanzhou;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile lockfile("lockfile");
    const std::string_view input = fuzz::as_text(data, size);
    try {
        (void)lcu::parse_lockfile(lockfile.write(input));
    } catch (const std::runtime_error&) {}
    (void)lcu::credentials_from_command_line(input);
    (void)lcu::credentials_from_process_query_output(input);
    return 0;
}
