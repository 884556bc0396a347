#include "common/file_sync.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace lanzhou {

namespace {

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

}  // namespace

// CREATE_NEW fails on anything already at the path, a symbolic link or junction included, so
// nothing is followed.
std::FILE* create_new_file(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);  // closes the handle too
        errno = error;
    }
    return file;
}

std::filesystem::path temporary_path_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned long> count{0};
    std::filesystem::path path = target;
    path += L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(count++) + L".tmp";
    return path;
}

// _commit flushes the C runtime's handle to the disk (FlushFileBuffers underneath).
bool sync_file_to_disk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool sync_folder_to_disk(const std::filesystem::path&) { return true; }

}  // namespace lanzhou
