// Creating a temporary file where nothing is, never through a link, and syncing the folder.
#include "common/file_sync.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace lanzhou {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so a
// read right after the call sees all the bytes.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class FileSync : public ::testing::Test {
protected:
    FileSync() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and the
        // string's own data is passed.
        std::string pattern = (fs::temp_directory_path() / "file_sync.XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    // remove_all deletes planted links themselves and does not follow them.
    ~FileSync() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(FileSync, ANewFileIsMadeOnlyWhereNothingIsAndNoLinkIsFollowed) {
    struct Case {
        const char* what;
        // Sets up what stands at `at` before the call; `target` is used only by the two link
        // cases.
        std::function<void(const fs::path& at, const fs::path& target)> plant;
        bool created;
    };
    // The order matters: the second row becomes "at1", which is read again after the loop.
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, true},
        {"a file", [](const fs::path& at, const fs::path&) { write_bytes(at, "old"); }, false},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
        {"a link to a file",
         [](const fs::path& at, const fs::path& target) {
             write_bytes(target, "theirs");
             fs::create_symlink(target, at);
         },
         false},
        {"a link to nothing", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = folder / ("at" + std::to_string(n));
        // The increment waits for this second name, so both paths of a case share one number.
        const fs::path target = folder / ("target" + std::to_string(n++));
        c.plant(at, target);
        // Taken after planting, so a later difference can only come from create_new_file. exists()
        // follows links, but this asks about the target itself: it is false for the link to
        // nothing, and must stay false.
        const bool target_existed = fs::exists(target);
        const std::string target_bytes = target_existed ? read_bytes(target) : "";

        // Cleared so that the EEXIST expected below cannot be left over from an earlier call.
        errno = 0;
        std::FILE* file = create_new_file(at);
        ASSERT_EQ(file != nullptr, c.created);
        if (file != nullptr) {
            EXPECT_GE(std::fputs("new", file), 0);
            // The sync needs the stream still open, so it comes before fclose.
            EXPECT_TRUE(sync_file_to_disk(file));
            std::fclose(file);
            EXPECT_EQ(read_bytes(at), "new");
        } else {
            // A link to nothing also counts as existing here, although fs::exists would say false
            // for it.
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(fs::exists(target), target_existed);
        if (target_existed) {
            EXPECT_EQ(read_bytes(target), target_bytes);
        }
    }
    EXPECT_EQ(read_bytes(folder / "at1"), "old");
}

TEST_F(FileSync, TemporaryNamesAreBesideTheTargetAndNeverRepeat) {
    const fs::path target = folder / "profile.json";
    const std::string prefix = target.string() + "." + std::to_string(::getpid()) + ".";
    std::set<fs::path> names;
    for (int i = 0; i < 100; ++i) {
        const fs::path name = temporary_path_beside(target);
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(name.string().rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.extension(), ".tmp");
        names.insert(name);
    }
    // The set drops duplicates, so 100 entries mean that no name came twice.
    EXPECT_EQ(names.size(), 100u);
}

TEST_F(FileSync, AFolderIsSyncedAndAMissingOneSaysWhy) {
    EXPECT_TRUE(sync_folder_to_disk(folder));
    errno = 0;
    EXPECT_FALSE(sync_folder_to_disk(folder / "missing"));
    EXPECT_EQ(errno, ENOENT);
    write_bytes(folder / "file", "x");
    EXPECT_FALSE(sync_folder_to_disk(folder / "file"));  // not a folder
    // errno still held ENOENT from the missing folder, so ENOTDIR shows that this call set it
    // anew.
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
}  // namespace lanzhou
