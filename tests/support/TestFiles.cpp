#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

#include "engine/core/FileRead.h"

namespace Testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    _path = fs::temp_directory_path() / ("hotboot-test-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(_path);
}

TempDir::~TempDir() {
    // A folder without write or search permission would keep its entries; give every folder
    // back to its owner before removing, the root first so that the walk can enter it.
    std::error_code ignored;
    fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(_path, ignored);
}

std::optional<std::string> ReadFileIfAny(const fs::path& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (read.missing()) return std::nullopt;
    if (!read) {
        ADD_FAILURE() << "cannot read " << file << " (" << read.failure().Describe() << ")";
        return std::nullopt;
    }
    return std::move(read).bytes();
}

std::string ReadFile(const fs::path& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (!read) {
        ADD_FAILURE() << "cannot read " << file << " (" << read.failure().Describe() << ")";
        return {};
    }
    return std::move(read).bytes();
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    if (error) ADD_FAILURE() << "cannot create the folder of " << file << ": " << error.message();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << file;
}

}  // namespace Testing
