// current.json and the manifest as the release reader downloads them, the two texts separated by
// a NUL byte (no JSON text holds one), served over HTTP by the tests' data service double with
// the manifest where current.json names it. The reader validates both when it is built and fails
// with PublishedDataError only (std::invalid_argument is for the base URL and the timeout, fixed
// here). An accepted release names only paths inside the release folder, also once a server has
// decoded their percent escapes, and lists each file with a size and a lower-case SHA-256.
// Its first few files are then served with one fixed body and read: a read succeeds only when
// that body has exactly the size and the digest the manifest declares.

#include "fuzz_support.h"
#include "published_release/detail.h"
#include "published_release/published_release.h"
#include "support/data_service_double.h"

#include <algorithm>
#include <memory>

using namespace lanzhou;
using namespace lanzhou::release;

namespace {

constexpr const char* DEFAULT_MANIFEST = "releases/r1/manifest.json";
constexpr std::string_view FILE_BODY = R"({"contract_version":4})";
constexpr std::size_t FILES_READ = 3;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path a server sees once it has decoded the percent escapes of the request.
std::string decoded(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int high = i + 2 < path.size() && path[i] == '%' ? hex_digit(path[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(path[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// What the path check promises of the text itself.
bool relative_and_descending(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == path.size()) return true;
        start = slash + 1;
    }
}

// A ".." segment, with "/" or "\" between segments (a server may take either).
bool climbs(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t slash = std::min(path.find_first_of("/\\", start), path.size());
        if (path.substr(start, slash - start) == "..") return true;
        if (slash == path.size()) return false;
        start = slash + 1;
    }
}

// Appended to the release folder, the path leads nowhere above it, as written or once decoded.
bool stays_inside(std::string_view path) { return relative_and_descending(path) && !climbs(decoded(path)); }

bool lower_hex_digest(std::string_view digest) {
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Where the double must hold the manifest for the reader to find it.
std::string manifest_location(std::string_view current) {
    try {
        const Json document = detail::json_object(current, "current.json");
        const auto named = document.find("manifest");
        return decoded(detail::safe_relative_path(named == document.end() ? nullptr : &*named, "manifest"));
    } catch (const PublishedDataError&) {
        return DEFAULT_MANIFEST;
    }
}

void read_listed_files(testing::DataServiceDouble& service, PublishedRelease& reader) {
    static const std::string gzipped = gzip(FILE_BODY);
    std::size_t read = 0;
    for (const auto& [path, listed] : reader.files()) {
        if (read++ == FILES_READ) break;
        const std::string body = path.ends_with(".json.gz") ? gzipped : std::string(FILE_BODY);
        service.set_file(decoded(reader.release_prefix() + path), body);
        try {
            (void)reader.read_release_json(path);
        } catch (const PublishedDataError&) {
            continue;
        }
        if (static_cast<long long>(body.size()) != listed.size || sha256_hex(body) != listed.sha256) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::DataServiceDouble service;
    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view current = input.substr(0, split);
    const std::string_view manifest = input.substr(std::min(split + 1, input.size()));
    service.set_files({{"current.json", std::string(current)}, {manifest_location(current), std::string(manifest)}});

    std::unique_ptr<PublishedRelease> reader;
    try {
        reader = std::make_unique<PublishedRelease>(service.base_url(), 5.0, [](std::chrono::milliseconds) {});
    } catch (const PublishedDataError&) {
        return 0;
    }
    if (!stays_inside(reader->manifest_relative()) || !reader->release_prefix().ends_with('/')) __builtin_trap();
    for (const auto& [path, listed] : reader->files())
        if (!stays_inside(path) || listed.size < 0 || !lower_hex_digest(listed.sha256)) __builtin_trap();
    read_listed_files(service, *reader);
    return 0;
}
