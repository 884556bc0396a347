#include "common/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using lanzhou::testing::TempDir;

// Any bytes round-trip, folders are made, a file is replaced whole; what cannot be read or
// written is an error naming the path, never an empty result.
TEST(FileBytes, RoundTripReplaceAndErrorsNameThePath) {
    TempDir dir;
    const std::string bytes("a\0b\r\n\xff 岚舟", 11);
    const auto file = dir.path() / "新建" / "deep" / "file.bin";
    lanzhou::write_file_bytes(file, bytes);
    EXPECT_EQ(lanzhou::read_file_bytes(file), bytes);
    lanzhou::write_file_bytes(file, "x");
    EXPECT_EQ(lanzhou::read_file_bytes(file), "x");
    lanzhou::write_file_bytes(dir.path() / "empty", "");
    EXPECT_EQ(lanzhou::read_file_bytes(dir.path() / "empty"), "");

    for (const auto& unreadable : {dir.path() / "missing", dir.path() / "新建"}) {
        try {
            lanzhou::read_file_bytes(unreadable);
            ADD_FAILURE() << unreadable;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "无法读取：" + unreadable.string());
        }
    }
    EXPECT_THROW(lanzhou::write_file_bytes(dir.path() / "新建", "x"), std::runtime_error);  // a folder
    lanzhou::write_file_bytes(dir.path() / "plain", "x");
    EXPECT_THROW(lanzhou::write_file_bytes(dir.path() / "plain" / "below", "x"), std::runtime_error);
}

// A replaced file is the old one or the whole new one: the bytes go to a temporary file beside
// it, then a rename. A link at the path is replaced itself, whether it points at a file or at
// nothing, and no temporary file is left behind, even when the rename fails.
TEST(FileBytes, ReplaceNeverWritesThroughALinkAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto victim = dir.write("elsewhere/victim", "theirs");
    const auto linked = dir.path() / "out" / "linked.json";
    const auto dangling = dir.path() / "out" / "dangling.json";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(victim, linked);
    std::filesystem::create_symlink(dir.path() / "elsewhere" / "created", dangling);

    for (const auto& path : {linked, dangling, dir.path() / "out" / "新建" / "plain.json"}) {
        lanzhou::replace_file_bytes(path, "new");
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
        EXPECT_EQ(lanzhou::read_file_bytes(path), "new") << path;
    }
    lanzhou::replace_file_bytes(linked, "newer");
    EXPECT_EQ(lanzhou::read_file_bytes(linked), "newer");
    EXPECT_EQ(lanzhou::read_file_bytes(victim), "theirs");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere" / "created"));

    std::filesystem::create_directories(dir.path() / "out" / "a folder");
    try {
        lanzhou::replace_file_bytes(dir.path() / "out" / "a folder", "x");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("无法写入：" + (dir.path() / "out" / "a folder").string()))
            << error.what();
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
