#pragma once
// `hotboot serve DIR`: serves a published release folder over HTTP for development and tests,
// with optional fault injection, until SIGINT, SIGTERM or SIGHUP. The parsing has no side effects,
// so it is tested alone; RunServe is the process around a ContentServer.
#include <optional>
#include <string>
#include <vector>

#include "devserver/ContentServer.h"
#include "engine/core/ParseResult.h"

namespace App {

struct ServeCommandOptions {
    ServeOptions serve;
    std::vector<Fault> faults;
};

// The options, or a message for the user; App::AsksForHelp tells a request for help apart.
Engine::ParseResult<ServeCommandOptions> ParseServeArguments(const std::vector<std::string>& args);

std::string ServeHelpText();

// Prints "serving DIR on http://HOST:PORT/" to stdout once listening, logs every request to
// stderr and returns the exit status: 0 after a clean stop on a stop signal (StopSignals), 1 when
// the folder is missing or the address cannot be bound.
int RunServe(const ServeCommandOptions& options);

}  // namespace App
