/*
 * Finds the executable's folder through /proc/self/exe, the link Linux keeps to the running
 * program's file.
 */
#include "common/app_paths.h"

#include <stdexcept>
#include <system_error>

namespace lanzhou {

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("无法确定程序所在的文件夹：" + ec.message());
    return exe.parent_path();
}

}  // namespace lanzhou
