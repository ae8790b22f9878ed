#pragma once
// Files for tests: a temporary folder that cleans up after itself, and whole-file reads and
// writes that fail the running test (instead of returning quietly) when the file system says
// no. Any thread that may report a GoogleTest failure; no state is shared.
//
//   Testing::TempDir dir;
//   Testing::WriteFile(dir.path() / "W" / "a.json", "{}");   // creates W
//   EXPECT_EQ(Testing::ReadFile(dir.path() / "W" / "a.json"), "{}");
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Testing {

// A fresh folder under the system's temp folder, removed with everything in it on destruction
// (also sub-folders that a test made read-only).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// The file's bytes; a test failure and "" when it cannot be read, also when it is missing.
std::string ReadFile(const std::filesystem::path& file);
// The file's bytes, or nullopt when nothing is at the path; a test failure for other errors.
std::optional<std::string> ReadFileIfAny(const std::filesystem::path& file);

// Replaces the file with `bytes`, creating its folders; a test failure when that fails.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace Testing
