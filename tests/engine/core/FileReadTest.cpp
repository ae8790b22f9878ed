#include "engine/core/FileRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(FileReadTest, ReadsWholeFilesOfAnySize) {
    Testing::TempDir dir;
    const std::string big(300 * 1024 + 7, '\xAB');  // more than one read's buffer
    for (const std::string& bytes : {""s, "a\0b\r\n"s, big}) {
        SCOPED_TRACE(bytes.size());
        const fs::path file = dir.path() / "f.bin";
        Testing::WriteFile(file, bytes);
        Engine::FileRead read = Engine::ReadWholeFile(file);
        ASSERT_TRUE(read.ok()) << read.failure().Describe();
        EXPECT_FALSE(read.missing());
        EXPECT_EQ(read.bytes(), bytes);
    }
}

TEST(FileReadTest, SaysWhyAFileCannotBeReadAndNeverWaitsOnAFifo) {
    Testing::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Testing::WriteFile(dir.path() / "plain", "x");
    struct Case {
        fs::path path;
        bool missing;
        std::string description;
    };
    const Case cases[] = {
        {dir.path() / "nothing", true, "opening it: No such file or directory"},
        {dir.path() / "plain" / "below", true, "opening it: Not a directory"},
        {dir.path(), false, "it is a folder"},
        {fifo, false, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Engine::FileRead read = Engine::ReadWholeFile(c.path);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.missing(), c.missing);
        EXPECT_EQ(read.failure().Describe(), c.description);
    }
}

}  // namespace
