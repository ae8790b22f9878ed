/*
 * Turns the arguments of `hotboot serve` into options and runs a ContentServer on them until a
 * stop signal arrives. ParseServeArguments only reads its input and returns either options or a
 * message, while RunServe does the printing, the listening and the waiting. In RunServe the order
 * matters: signals are blocked first, faults are set before the server starts, and the address is
 * printed only once Start has succeeded.
 */
#include "app/ServeCommand.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "app/StopSignals.h"
#include "engine/core/LogText.h"

namespace App {

std::string ServeHelpText() {
    return "usage: hotboot serve DIR [--host HOST] [--port N] [--fault FAULT]...\n"
           "\n"
           "Serves the release folder DIR over HTTP for development and tests: GET and HEAD of\n"
           "its files (with Content-Length and single byte ranges), and the guest identity\n"
           "request (a POST to a path ending in /user/generate_fid). Nothing outside DIR is\n"
           "ever served, and inside it no link is followed; a path with a part that starts\n"
           "with \".\" (.git, .env) and a file that others may not read (no o+r, such as a key\n"
           "kept at mode 600) are answered 404, and the request's log line says why.\n"
           "Prints \"serving DIR on http://HOST:PORT/\" once listening, logs every request to\n"
           "standard error, and runs until interrupted (Ctrl-C) or terminated.\n"
           "\n"
           "  --host HOST    the address to listen on (default: 127.0.0.1, this machine only);\n"
           "                 another address makes the folder readable from the network\n"
           "  --port N       the port, 0..65535; 0 (the default) picks a free one, see the\n"
           "                 printed line\n"
           "  --fault FAULT  inject a fault; repeat for several (the first match wins)\n"
           "\n" +
           FaultSyntaxText() +
           "\n"
           "Exit status: 0 stopped cleanly, 1 the folder is missing or the address cannot be\n"
           "bound, 2 bad arguments.\n";
}

Engine::ParseResult<ServeCommandOptions> ParseServeArguments(const std::vector<std::string>& args) {
    // Gives each failure the same prefix and pointer to the help, so callers below pass only the
    // reason.
    auto bad = [](const std::string& why) {
        return Engine::ParseFailure{"hotboot serve: " + why + "; see hotboot serve --help"};
    };
    ServeCommandOptions options;
    std::optional<std::string> folder;
    // A repeated --host or --port overwrites the earlier value, while each --fault is added to the
    // list.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--host" || arg == "--port" || arg == "--fault") {
            if (i + 1 >= args.size()) return bad(arg + " needs a value");
            // The next argument is taken as the value whatever it looks like, so `--port -1`
            // reaches the range check below instead of being reported as an unknown option.
            const std::string& value = args[++i];
            if (arg == "--host") {
                if (value.empty()) return bad("--host needs an address, such as 127.0.0.1");
                options.serve.host = value;
            } else if (arg == "--port") {
                int port = -1;
                auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), port);
                // from_chars stops at the first character that is not a digit, so "80x" parses as
                // 80 but leaves `end` short of the end and is refused. An empty value or one too
                // large for int sets `error`.
                if (error != std::errc() || end != value.data() + value.size() || port < 0 ||
                    port > 65535)
                    return bad("--port " + Engine::Quoted(value) +
                               ": expected a port number 0..65535");
                options.serve.port = port;
            } else {
                Engine::ParseResult<Fault> fault = ParseFault(value);
                if (!fault) return bad("--fault " + fault.error());
                // Appended in command-line order, which counts because the first matching fault
                // wins.
                options.faults.push_back(std::move(*fault));
            }
            continue;
        }
        // A lone "-" is not an option here and falls through to be taken as the folder.
        if (arg.size() > 1 && arg[0] == '-') return bad("unknown option " + Engine::Quoted(arg));
        if (folder)
            return bad("one folder only, got " + Engine::Quoted(*folder) + " and " +
                       Engine::Quoted(arg));
        folder = arg;
    }
    if (!folder) return bad("which folder? give the release folder to serve");
    options.serve.root = *folder;
    return options;
}

int RunServe(const ServeCommandOptions& options) {
    // Taken before the server's threads start, so that they block the stop signals and only the
    // wait below sees them.
    StopSignals stopSignals;

    ContentServer server(options.serve, [](std::string_view line) {
        // Line and newline go out in one fwrite, so that lines logged by different threads do not
        // get mixed.
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    });
    server.SetFaults(options.faults);
    if (auto error = server.Start()) {
        std::string message = "hotboot serve: " + error->message;
        if (error->kind == ServeErrorKind::CannotListen) message += " (--port, --host)";
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    for (const Fault& fault : options.faults)
        std::fprintf(stderr, "hotboot serve: fault %s\n", ToString(fault).c_str());
    std::fprintf(stdout, "serving %s on %s/\n", options.serve.root.c_str(),
                 server.baseUrl().c_str());
    // When stdout is a pipe or a file it is buffered, and without the flush a script waiting for
    // the address would see nothing while Wait blocks.
    std::fflush(stdout);

    // Wait runs while the arguments are evaluated, so this blocks until a signal comes and only
    // then prints.
    std::fprintf(stderr, "hotboot serve: %s, stopping\n",
                 StopSignals::Describe(stopSignals.Wait()));
    server.Stop();
    return 0;
}

}  // namespace App
