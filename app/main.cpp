// The hotboot command: run a client's boot, serve content for development and tests, and
// publish a content folder as a release.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PublishCommand.h"
#include "app/RunCommand.h"
#include "app/ServeCommand.h"
#include "engine/core/LogText.h"

namespace {

// Prints the command's help when asked (exit 0), else runs it with the parsed arguments or
// prints why they do not parse (exit 2).
template <class Parse, class Run>
int Dispatch(const std::vector<std::string>& args, Parse parse, std::string (*helpText)(),
             Run run) {
    if (App::AsksForHelp(args)) {
        std::fputs((helpText() + "\n").c_str(), stdout);
        return 0;
    }
    const auto parsed = parse(args);
    if (!parsed) {
        std::fputs((parsed.error() + "\n").c_str(), stderr);
        return 2;
    }
    return run(*parsed);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(App::UsageText().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        if (args.size() > 1) {
            std::fputs("hotboot: --version takes no arguments\n", stderr);
            return 2;
        }
        std::fputs(App::VersionText().c_str(), stdout);
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "run")
        return Dispatch(args, App::ParseRunArguments, App::RunHelpText, App::RunBoot);
    if (command == "serve")
        return Dispatch(args, App::ParseServeArguments, App::ServeHelpText, App::RunServe);
    if (command == "publish")
        return Dispatch(args, App::ParsePublishArguments, App::PublishHelpText, App::RunPublish);
    std::fprintf(stderr, "hotboot: unknown command %s\n\n%s", Engine::Quoted(command).c_str(),
                 App::UsageText().c_str());
    return 2;
}
