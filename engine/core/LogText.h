#pragma once
// Putting outside text (a name, a path, a URL, a value read from a file or the network) into a
// log line or an error message: the one way to do it. The text comes out in double quotes, on
// one line, and as valid UTF-8 whatever it holds, so a hostile or broken value can neither
// forge a log line nor hide where it ends:
//   - '"' and '\' get a backslash; control characters (C0, DEL, C1) and every byte that is not
//     part of well-formed UTF-8 become \xNN per byte (upper-case hex);
//   - text longer than the limit (in bytes) is cut at a character boundary and a marker says
//     how much was left out: "abc"... (+1234 bytes).
// Pure functions, any thread.
//
//   Log::Error("no scene object is named " + Engine::Quoted(name));
//   throw std::runtime_error("cannot read " + Engine::Quoted(file) + ": ...");
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Engine {

// Bytes of outside text shown in one log line by default; a path or URL of ordinary length is
// never cut, a megabyte of garbage is.
constexpr size_t QuotedLimit = 1024;

std::string Quoted(std::string_view text, size_t limit = QuotedLimit);

// A path, as the bytes the system stores for it. A template so that a std::string or a string
// literal never has to choose between this and the text overload.
template <std::same_as<std::filesystem::path> Path>
std::string Quoted(const Path& path, size_t limit = QuotedLimit) {
    return Quoted(std::string_view(path.native()), limit);
}

}  // namespace Engine
