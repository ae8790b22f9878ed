#pragma once
// Reading a whole regular file into memory, or saying why it could not be read. The one way the
// engine and the tools read a file in one piece (preferences, local file fetches, a release's
// sources); not for streaming large files. A FIFO or a folder at the path is refused at once,
// never waited on. Any thread; no state is kept between calls.
//
//   Engine::FileRead read = Engine::ReadWholeFile(file);
//   if (!read) return Fail("cannot read " + Quoted(file) + " (" + read.failure().Describe() + ")");
//   Use(read.bytes());
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "engine/core/DurableFile.h"

namespace Engine {

// The bytes of a whole file, or the failure that stopped the read. The failure's `what` says
// which step failed in words that follow "cannot read FILE": "opening it", "reading it", "it is
// a folder", ...
class [[nodiscard]] FileRead {
public:
    explicit FileRead(std::string bytes) : _outcome(std::move(bytes)) {}
    explicit FileRead(IoFailure failure) : _outcome(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<std::string>(_outcome); }
    explicit operator bool() const { return ok(); }
    // Nothing is at the path (or a part of it is not a folder): for callers to whom a missing
    // file is an ordinary state, not a failure.
    bool missing() const;

    // Only when ok().
    const std::string& bytes() const& { return std::get<std::string>(_outcome); }
    std::string bytes() && { return std::get<std::string>(std::move(_outcome)); }
    // Only when !ok().
    const IoFailure& failure() const { return std::get<IoFailure>(_outcome); }

private:
    std::variant<std::string, IoFailure> _outcome;
};

// Whether a read goes through symbolic links. A file of the data folder W is read with
// Links::Refuse: the file and the folder that holds it are opened without following one, so a
// link planted in W never makes the client read (and maybe quote in a log line) a file outside
// it; a link there fails as "it is a symbolic link", and where it leads is never read or said.
enum class Links { Follow, Refuse };

FileRead ReadWholeFile(const std::filesystem::path& file, Links links = Links::Follow);

}  // namespace Engine
