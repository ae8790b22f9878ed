// The hotboot command: run a client's boot, serve content for development and tests, and
// publish a content folder as a release.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PublishCommand.h"
#include "app/RunCommand.h"
#include "app/ServeCommand.h"
#include "engine/LogText.h"

namespace {

// Runs a command whose arguments parsed, or prints the parser's help (exit 0) or message (2).
template <class Parsed, class Run>
int Dispatch(const Parsed& parsed, Run run) {
    if (!parsed.options) {
        std::fputs((parsed.message + "\n").c_str(), parsed.help ? stdout : stderr);
        return parsed.help ? 0 : 2;
    }
    return run(*parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(App::UsageText().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "run") return Dispatch(App::ParseRunArguments(args), App::RunBoot);
    if (command == "serve") return Dispatch(App::ParseServeArguments(args), App::RunServe);
    if (command == "publish") return Dispatch(App::ParsePublishArguments(args), App::RunPublish);
    std::fprintf(stderr, "hotboot: unknown command %s\n\n%s", Engine::Quoted(command).c_str(),
                 App::UsageText().c_str());
    return 2;
}
