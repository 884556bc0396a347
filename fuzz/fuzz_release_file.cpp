// A release file as the reader gets it from the data service: a gzip stream (the ".json.gz"
// files) is gunzipped first, then the text must be one JSON object; the paths a manifest or
// current.json names go through the release path check. Only the documented errors may leave.

#include "fuzz_support.h"
#include "published_release/detail.h"
#include "published_release/published_release.h"

using namespace lanzhou::release;
using detail::json_object;
using detail::safe_relative_path;

namespace {

void check_paths(const Json& document) {
    auto check = [](const Json* value) {
        try {
            safe_relative_path(value, "fuzz");
        } catch (const PublishedDataError&) {}
    };
    if (auto manifest = document.find("manifest"); manifest != document.end()) check(&*manifest);
    if (auto files = document.find("files"); files != document.end() && files->is_object())
        for (const auto& [path, record] : files->items()) {
            const Json key(path);
            check(&key);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = lanzhou::fuzz::as_text(data, size);
    std::string inflated;
    if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') {
        try {
            inflated = gunzip(bytes);
        } catch (const std::runtime_error&) {
            return 0;
        }
        bytes = inflated;
    }
    try {
        check_paths(json_object(bytes, "fuzz"));
    } catch (const PublishedDataError&) {}
    return 0;
}
