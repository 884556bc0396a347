/*
 * Holds an output directory for one build and clears what earlier builds left in it. The
 * constructor works in a fixed order: create the directory, take the flock, list and delete
 * leftovers, then make a scratch folder with a unique name. The descriptor in lock_ carries the
 * lock for as long as the object lives.
 */
#include "build_release/output_folder.h"

#include "build_release/duckdb_session.h"
#include "common/text.h"
#include "common/text_paths.h"
#include "published_release/release_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace lanzhou::builder {

namespace fs = std::filesystem;

namespace {

// "{name}.{pid}.{count}.tmp": a temporary file of replace_file_bytes (common/file_sync.h).
bool is_temporary_file(const std::string& name) {
    // "current.json.4211.7.tmp" matches; "notes.tmp" does not, as two runs of digits must stand
    // before the ending.
    static const std::regex pattern(R"(.+\.[0-9]+\.[0-9]+\.tmp)");
    return std::regex_match(name, pattern);
}

// What a killed build leaves in `root`: its scratch (".build-…", or ".build" of older versions),
// a half-staged release, temporary files of current.json, a report or a picture.
std::vector<fs::path> leftovers_in(const fs::path& root) {
    std::vector<fs::path> found;
    auto scan = [&](const fs::path& folder, auto&& is_leftover) {
        std::error_code error;
        // A folder that is itself a symbolic link is not searched, so nothing behind the link is
        // listed for deletion.
        if (fs::is_symlink(fs::symlink_status(folder, error))) return;
        // A folder that does not exist sets error, which ends the loop with nothing added.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (is_leftover(it->path().filename().string())) found.push_back(it->path());
    };
    scan(root, [](const std::string& name) {
        return name == ".build" || name.starts_with(SCRATCH_PREFIX) || is_temporary_file(name);
    });
    scan(root / "reports", is_temporary_file);
    scan(root / release::RELEASES_FOLDER,
         [](const std::string& name) { return name.find(release::STAGING_MARK) != std::string::npos; });
    return found;
}

}  // namespace

bool is_artifact_version(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::string shown_path(const fs::path& path) { return utf8_with_replacement(utf8_from_path(path)); }

OutputFolder::OutputFolder(const fs::path& root) : root_(root) {
    std::error_code error;
    fs::create_directories(root_, error);
    if (error || !fs::is_directory(root_))
        throw BuildError("无法创建输出目录：" + shown_path(root_) + (error ? "（" + error.message() + "）" : ""));
    const fs::path lock_file = root_ / BUILD_LOCK_FILE;
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which could otherwise hold
    // the lock after this process ends.
    lock_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock_ < 0) throw BuildError("无法打开锁文件：" + shown_path(lock_file) + "（" + std::strerror(errno) + "）");
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        // Copied first, because close may change errno.
        const int reason = errno;
        ::close(lock_);
        if (reason == EWOULDBLOCK)
            throw BuildError("另一个构建正在使用输出目录：" + shown_path(root_) + "，请等它结束后再试");
        throw BuildError("无法锁定输出目录：" + shown_path(root_) + "（" + std::strerror(reason) + "）");
    }
    // From here the destructor does not run if we throw: undo by hand.
    try {
        // Needs the lock: the scratch folder of a build still running has the same prefix and
        // would be deleted as a leftover.
        leftovers_ = leftovers_in(root_);
        for (const fs::path& left : leftovers_) fs::remove_all(left, error);
        // Made after the sweep, which would otherwise match it. mkdtemp writes the unique suffix
        // over the X's in place, so pattern ends up as the real path.
        std::string pattern = (root_ / (std::string(SCRATCH_PREFIX) + "XXXXXX")).native();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw BuildError("无法创建临时目录：" + shown_path(pattern) + "（" + std::strerror(errno) + "）");
        scratch_ = pattern;
    } catch (...) {
        ::close(lock_);
        throw;
    }
}

OutputFolder::~OutputFolder() {
    // Comes before the unlock, so that the next build does not sweep this folder while it is still
    // being deleted here.
    remove_scratch();
    ::close(lock_);  // releases the lock
}

void OutputFolder::remove_scratch() noexcept {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

}  // namespace lanzhou::builder
