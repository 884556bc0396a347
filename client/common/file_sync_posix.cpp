/*
 * POSIX side of safe file replacement: exclusive creation, a unique temporary name, and fsync for
 * the file and then its folder.
 */
#include "common/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace lanzhou {

std::FILE* create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // close() may overwrite errno, and the caller needs the reason fdopen failed.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::filesystem::path temporary_path_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned long> count{0};
    std::filesystem::path path = target;
    // For "a.json", process 42 and a first call this gives "a.json.42.0.tmp", in the target's own
    // folder so that the rename stays within one file system.
    path += "." + std::to_string(::getpid()) + "." + std::to_string(count++) + ".tmp";
    return path;
}

// fsync sees only what the kernel holds, so stdio's buffer is flushed first.
bool sync_file_to_disk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(fileno(file)) == 0; }

bool sync_folder_to_disk(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace lanzhou
