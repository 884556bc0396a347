/*
 * Sample files are kept as a flat blob of length-prefixed strings, path and content alternating. A
 * lookup goes through the environment variable to a named blob, which is read whole; when the
 * lookup finds nothing, the release is built in the process instead.
 */
#include "support/sample_release_cache.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace lanzhou::testing {

namespace {

// The length is eight raw bytes in the machine's own byte order, so "ab" takes ten bytes and a
// blob suits only machines of the same endianness.
void put(std::ofstream& out, const std::string& text) {
    const auto size = static_cast<std::uint64_t>(text.size());
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool take(std::ifstream& in, std::string& text, std::uint64_t left) {
    std::uint64_t size = 0;
    if (!in.read(reinterpret_cast<char*>(&size), sizeof size)) return false;
    // Checked before the resize, so a corrupt length cannot demand more memory than the limit,
    // which the reader sets to the size of the whole file.
    if (size > left) throw std::runtime_error("sample release cache: an entry runs past the end");
    text.resize(size);
    return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

void write_files_blob(const release::sample::ReleaseFiles& files, const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    // The data is written beside the target and renamed once the stream is flushed and closed, so
    // a reader does not find a half-written blob under the final name.
    const std::filesystem::path partial = target.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        for (const auto& [path, bytes] : files) {
            put(out, path);
            put(out, bytes);
        }
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, target);
}

release::sample::ReleaseFiles read_files_blob(const std::filesystem::path& source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + source.string());
    const auto total = static_cast<std::uint64_t>(std::filesystem::file_size(source));
    release::sample::ReleaseFiles files;
    std::string path, bytes;
    while (take(in, path, total)) {
        // A path must be followed by its content, so a failure here is an error and not the end of
        // the list.
        if (!take(in, bytes, total)) throw std::runtime_error("sample release cache is cut short: " + source.string());
        files.emplace(std::move(path), std::move(bytes));
    }
    if (!in.eof()) throw std::runtime_error("sample release cache is cut short: " + source.string());
    return files;
}

std::optional<release::sample::ReleaseFiles> cached_files(const char* name) {
    const char* folder = std::getenv("LANZHOU_SAMPLE_CACHE_DIR");
    if (!folder || !*folder) return std::nullopt;
    const std::filesystem::path blob = std::filesystem::path(folder) / name;
    // With the error code, a missing or unreachable blob means "not cached" and does not throw; a
    // blob that exists but is damaged still throws from the reader.
    std::error_code error;
    if (!std::filesystem::is_regular_file(blob, error)) return std::nullopt;
    return read_files_blob(blob);
}

release::sample::ReleaseFiles sample_release() {
    if (auto files = cached_files(SAMPLE_RELEASE_BLOB)) return std::move(*files);
    return release::sample::build_sample_release();
}

}  // namespace lanzhou::testing
