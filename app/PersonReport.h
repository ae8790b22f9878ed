#pragma once
// What `hotboot run` tells a person at a terminal, in place of the full log: one short line per
// step change, what the download fetched and how long it took, and the log lines of the level the
// person chose (warnings and errors unless --log-level says otherwise). The full log goes to
// --log meanwhile. It is not the loading screen, only a readable account of the
// boot; a run whose standard error is a file or a pipe writes plain log lines instead.
//
//   PersonReport report([](const std::string& line) { std::fprintf(stderr, "%s\n", ...); });
//   const Engine::Subscription lines =
//       Engine::Log::AddSink(report.LogLines(), Engine::LogLevel::Warn);
//
// PersonReport subscribes to the step and forced-update events while it lives; it runs on the
// main thread. Its log sink is called under the log's lock from any thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/eGameStep.h"
#include "engine/core/Log.h"
#include "engine/core/Subscription.h"

namespace App {

class PersonReport {
public:
    using Writer = std::function<void(const std::string& line)>;

    explicit PersonReport(Writer writer);
    ~PersonReport();
    PersonReport(const PersonReport&) = delete;
    PersonReport& operator=(const PersonReport&) = delete;

    // Writes every log line it is handed, as "error: TEXT" ("warning: ", "info: ", "debug: ")
    // unless it is the command's own; the log's sink level chooses which lines it is handed.
    std::shared_ptr<Engine::LogSink> LogLines() const;

    void OnChangeGameStep(Downloader::eGameStep step);
    void OnForcedUpdating();

private:
    void Write(Downloader::eGameStep step, const std::string& what);

    Writer _write;
    std::vector<std::string> _downloading;  // the download list while it is fetched
    double _downloadStart = 0;
    // Last: the handlers go before the state they use.
    Engine::Subscription _onStep;
    Engine::Subscription _onForcedUpdate;
};

}  // namespace App
