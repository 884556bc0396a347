/*
 * Reads and writes whole files, reporting failures as exceptions that carry the path.
 * write_file_bytes truncates the file in place, while replace_file_bytes fills a temporary file
 * and renames it over the old one, so readers of the path never meet a half-written file.
 */
#include "common/file_bytes.h"

#include "common/file_sync.h"
#include "common/text_paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lanzhou {

std::string read_file_bytes(const std::filesystem::path& path) {
    std::error_code ignored;
    // On POSIX systems a directory can be opened as a stream and fails only when read, so it is
    // refused beforehand.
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
    // Closing flushes the last buffered bytes, so an error such as a full disk may show only in
    // the check after it.
    out.close();
    if (!out) throw std::runtime_error("无法写入：" + utf8_from_path(path));
}

void replace_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = temporary_path_beside(path);
    auto fail = [&](const std::string& reason) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("无法写入：" + utf8_from_path(path) + "（" + reason + "）");
    };
    std::FILE* file = create_new_file(temporary);
    if (file == nullptr) fail(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && sync_file_to_disk(file);
    // fclose may change errno, so the write's or sync's error is kept first. The condition below
    // calls fclose before testing `written`, which closes the file on failure too.
    const int error = errno;
    if (std::fclose(file) != 0 || !written) fail(std::strerror(written ? errno : error));
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) fail(renamed.message());
    // A bare name such as "a.json" has no parent path, so the current folder is synced.
    sync_folder_to_disk(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

}  // namespace lanzhou
