#pragma once
// The reader of a published release: the only component that talks to the data service.
//
// A release is a set of immutable files under one base URL. `current.json` names the
// manifest; the manifest lists every release file with its exact size and SHA-256 digest.
// The reader validates both at construction and then hands out release files by their path
// inside the release directory, each downloaded once, verified, gunzipped when its name ends
// in ".json.gz", parsed, and kept in a cache of 16 parsed documents, 4,000,000 values and
// 128 MiB of decompressed bytes (least recently used dropped first). Nothing is written to disk.
//
//     PublishedRelease release("http://127.0.0.1:38471");
//     auto contract = release.read_release_json("schemas/contract.json");
//     (*contract)["contract_version"];   // shared with the cache: read-only
//
// Errors: std::invalid_argument for a bad base URL or timeout, PublishedDataError for
// everything the data service serves wrongly (unavailable, damaged, unsupported contract),
// DownloadInterrupted when the caller asked a transfer to stop.

#include "common/lru_cache.h"
#include "published_release/catalogue.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::release {

// The local data service that `serve_release` runs (see tools/serve_release).
inline constexpr int DEFAULT_DATA_PORT = 38471;
inline constexpr const char* DEFAULT_DATA_URL = "http://127.0.0.1:38471/";
inline constexpr double DEFAULT_REQUEST_TIMEOUT = 12.0;  // seconds
inline constexpr long long SUPPORTED_CONTRACT_VERSION = 4;

inline constexpr std::size_t CURRENT_JSON_MAX_BYTES = 65536;
inline constexpr std::size_t MANIFEST_MAX_BYTES = 4194304;
inline constexpr std::size_t RELEASE_CACHE_SIZE = 16;
// Values of the cached documents together (see MAX_JSON_VALUES): at most about 400 MB, where
// sixteen documents at the value budget came to about 2 GB. Sixteen real champion files and the
// indexes come to a fraction of it.
inline constexpr std::size_t RELEASE_CACHE_VALUES = 4'000'000;
// Bytes of the cached documents together, as decompressed: a document holds its strings at about
// their size, which the value budget does not see (five documents of one 60 MB string each took
// 530 MiB). Two documents at the file bound fit; sixteen real champion files and the indexes come
// to a few megabytes.
inline constexpr std::size_t RELEASE_CACHE_BYTES = 128u << 20;
// A release file's document once decompressed: about 300 times the largest real one, and a
// bound on what a compressed file of a few hundred kilobytes may make the client hold.
inline constexpr std::size_t RELEASE_FILE_MAX_INFLATED_BYTES = 64u << 20;
// A release file as served, whatever its manifest declares: a served file is never larger than
// its document, so the bound on the document is enough, and the client never holds more.
inline constexpr std::size_t RELEASE_FILE_MAX_BYTES = RELEASE_FILE_MAX_INFLATED_BYTES;
// A whole download (every redirect and the body included) must end within this many request
// timeouts, so that a peer trickling a byte now and then cannot keep it going; 2 minutes by
// default, room for the 4 MiB manifest at about 35 KB/s.
inline constexpr int DOWNLOAD_DEADLINE_TIMEOUTS = 10;
// Redirects followed per download; https never leads to http.
inline constexpr int MAX_REDIRECTS = 5;
// Pause between the two attempts of one download.
inline constexpr std::chrono::milliseconds RETRY_PAUSE{200};

// A download ended because the caller's interruption check said so.
class DownloadInterrupted : public PublishedDataError {
public:
    using PublishedDataError::PublishedDataError;
};

// Asked about once a second (and often while data flows) during every transfer: true ends it
// with DownloadInterrupted. Called on the downloading thread.
using Interrupted = std::function<bool()>;

// One file of the manifest: its exact size and lower-case SHA-256 digest as served.
struct ManifestFile {
    long long size = 0;
    std::string sha256;
};

class PublishedRelease {
public:
    // Waits between the two attempts of a download; tests inject one that records the pause.
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // Downloads and validates current.json and the manifest (blocking). `interrupted` is asked
    // during these and all later downloads of this reader.
    explicit PublishedRelease(std::string_view base_url, double timeout = DEFAULT_REQUEST_TIMEOUT, Sleep sleep = {},
                              Interrupted interrupted = {});
    PublishedRelease(const PublishedRelease&) = delete;
    PublishedRelease& operator=(const PublishedRelease&) = delete;

    // The parsed document of one release file (path relative to the release directory),
    // from the cache or freshly downloaded and verified. Safe to call from several threads;
    // `interrupted`, when given, is asked during this download instead of the reader's own.
    std::shared_ptr<const Json> read_release_json(std::string_view relative, const Interrupted& interrupted = {});
    // The cached document, or nullptr: never downloads.
    std::shared_ptr<const Json> cached_release_json(std::string_view relative);

    // Empties the document cache.
    void clear();

    // The base URL without trailing "/" plus exactly one "/".
    const std::string& base_url() const { return base_url_; }
    double timeout() const { return timeout_; }
    const Json& current() const { return current_; }
    const std::string& manifest_relative() const { return manifest_relative_; }
    // The manifest's directory, ending in "/".
    const std::string& release_prefix() const { return release_prefix_; }
    const Json& manifest() const { return manifest_; }
    // The manifest's file list keyed by validated path.
    const std::map<std::string, ManifestFile>& files() const { return files_; }

private:
    std::string download(const std::string& relative, std::size_t max_bytes, const Interrupted& interrupted) const;
    Json read_public_json(const std::string& relative, std::size_t max_bytes) const;
    void validate_manifest();

    std::string base_url_;
    double timeout_;
    Sleep sleep_;
    Interrupted interrupted_;
    Json current_;
    std::string manifest_relative_;
    std::string release_prefix_;
    Json manifest_;
    std::map<std::string, ManifestFile> files_;

    mutable std::mutex cache_mutex_;
    // Weighed in values and in bytes (RELEASE_CACHE_VALUES, RELEASE_CACHE_BYTES).
    LruCache<std::string, std::shared_ptr<const Json>, 2> cache_{RELEASE_CACHE_SIZE,
                                                                 {RELEASE_CACHE_VALUES, RELEASE_CACHE_BYTES}};
};

// Building blocks shared with the sample release publisher and the tests.
std::string sha256_hex(std::string_view data);
// The decompressed data would exceed the bound it was given.
class InflatedSizeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decompresses a stream of one or more gzip members; std::runtime_error when damaged,
// InflatedSizeError when the output would exceed `max_output` bytes.
std::string gunzip(std::string_view data, std::size_t max_output = RELEASE_FILE_MAX_INFLATED_BYTES);
// Compresses into one gzip member with a zero timestamp, so equal input gives equal bytes.
std::string gzip(std::string_view data, int level = 9);

}  // namespace lanzhou::release
