#include "common/file_bytes.h"

#include "common/text_paths.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lanzhou {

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

}  // namespace lanzhou
