// The character list of the recognition model's inference.yml, read from a file as the
// backend reads it (strict UTF-8, the `character_dict:` list). A file without a usable list
// is std::invalid_argument; the backend then reports the model as unavailable.

#include "augment_recognition/ocr_backend.h"
#include "fuzz_support.h"

using namespace lanzhou;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile config("inference.yml");
    try {
        const auto characters =
            recognition::OnnxPaddleOcrBackend::read_character_dictionary(config.write(fuzz::as_text(data, size)));
        if (characters.empty() || !characters.front().empty()) __builtin_trap();  // the blank comes first
    } catch (const std::invalid_argument&) {}
    (void)recognition::split_text_lines(std::string(fuzz::as_text(data, size)));
    return 0;
}
