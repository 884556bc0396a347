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

}  // namespace
