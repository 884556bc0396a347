#include "common/file_bytes.h"

#include "common/file_sync.h"
#include "common/text_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lanzhou {

namespace {

// Temporary names tried before giving up: one already taken (a leftover of a killed run,
// something planted there) is passed over, never written through.
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

[[noreturn]] void fail_replacing(const std::filesystem::path& path, const std::error_code& error) {
    throw std::runtime_error("无法写入：" + utf8_from_path(path) + "（" + error.message() + "）");
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) throw std::runtime_error("无法读取：" + utf8_from_path(path));
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw std::runtime_error("无法读取：" + utf8_from_path(path));
    return bytes;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;  // a folder that cannot be made shows as the file that cannot be opened
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("无法写入：" + utf8_from_path(path));
}

void replace_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) fail_replacing(path, error);

    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS && file == nullptr; ++attempt) {
        temporary = temporary_path_beside(path);
        file = create_new_file(temporary);
        if (file == nullptr && errno != EEXIST) break;
    }
    if (file == nullptr) fail_replacing(path, last_error());
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || !sync_file_to_disk(file))
        error = last_error();
    if (std::fclose(file) != 0 && !error) error = last_error();
    if (!error) std::filesystem::rename(temporary, path, error);  // a link at `path` is replaced, not followed
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        fail_replacing(path, error);
    }
    // The new file is in place either way; some file systems refuse to sync a folder, and that
    // is no reason to report the write as failed.
    sync_folder_to_disk(path.has_parent_path() ? path.parent_path() : std::filesystem::path());
}

}  // namespace lanzhou
