// The command line of `hotboot publish`: its arguments and help, the run of a publish as a
// sequence of steps (PublishSteps.h) and what it reports.
#include "app/PublishCommand.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "app/PublishSteps.h"
#include "app/StopSignals.h"
#include "engine/core/FileRead.h"
#include "engine/core/LogText.h"
#include "engine/core/Utf8.h"
#include "engine/core/WebUrl.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/ReleaseVerifier.h"

namespace App {
namespace fs = std::filesystem;
using Publishing::ArgumentError;
using Publishing::BaseUrlAdvice;
using Publishing::CounterError;
using Publishing::InterruptedError;
using Publishing::PublishError;

namespace {

// Why the clients of what OUT and P hold now would refuse an unsigned release: OUT's
// configuration is signed (or counts releases, as only a signed one does), or the package holds
// the keys it verifies releases with. Nothing when neither is so.
std::optional<std::string> SignedReleaseFound(const PublishOptions& options) {
    // The three signs are tried in turn: a signature file, a release counter, the package's keys.
    // The text returned is the first half of a sentence that CheckRequest completes, so it ends
    // without a full stop. Passing ec keeps the file queries from throwing when a path does not
    // exist.
    std::error_code ec;
    const fs::path config = options.out / "ServerConfig.json";
    const fs::path signature = config.string() + ".sig";
    // symlink_status looks at the name itself and does not follow it, so a signature that is a
    // broken link still counts as present.
    if (fs::exists(fs::symlink_status(signature, ec)))
        return config.string() + " is a signed release (" + signature.filename().string() +
               " is beside it)";
    if (fs::is_regular_file(config, ec)) {
        Engine::FileRead read = Engine::ReadWholeFile(config);
        if (read) {
            const auto counter = Downloader::ReleaseVerifier::ReleaseCounterOf(read.bytes());
            // Only a counter that was read and is 0 lets the configuration pass as unsigned. When
            // ReleaseCounterOf gives no value, the release is treated as signed, so the doubt
            // leads to a refusal and not to an unsigned overwrite.
            if (!counter || *counter != 0)
                return config.string() + " is a signed release (it has a " +
                       Downloader::ReleaseVerifier::CounterMember + ")";
        }
    }
    if (options.package && fs::exists(fs::symlink_status(*options.package / "release.pub", ec)))
        return "the package " + options.package->string() +
               " holds release.pub, so it accepts only signed releases";
    return std::nullopt;
}

// What the options name, checked before any content is read: the --sign key outside what is
// published, a version that can be a folder name, folders that do not overlap, and the
// --cdn-url as a base URL (returned).
std::optional<std::string> CheckRequest(const PublishOptions& options) {
    // Every refusal here is an ArgumentError, which Publish reports as refused arguments and
    // RunPublish turns into exit status 2. Nothing has been staged yet, so there is nothing to
    // clean up.
    if (auto problem = SignKeyPlaceProblem(options)) throw ArgumentError(*problem);
    // The version becomes the folder directly under OUT, so it has to be usable as a single folder
    // name.
    if (!Downloader::IsSafeArchiveName(options.version) || !Engine::IsValidUtf8(options.version))
        throw ArgumentError("--version " + Engine::Quoted(options.version) +
                            " cannot be a folder name; give a plain name such as 1.0.3");
    Publishing::CheckFolders(options);
    // Clients that hold the key of a signed release refuse an unsigned one and stop updating:
    // only on purpose.
    if (!options.signKey && !options.unsignedRelease)
        if (auto found = SignedReleaseFound(options))
            throw ArgumentError(*found +
                                ": clients that hold its key accept only signed releases and "
                                "would refuse this unsigned one and stop updating; give --sign "
                                "KEY to sign it, or --unsigned to drop signing on purpose");
    // Stays empty when --cdn-url was not given; PublishOrThrow then uses the resurl.
    // ParsePublishArguments has already put a URL from the command line into this form, and a
    // second pass through BaseUrl leaves it unchanged, so options filled in by other callers get
    // the same check.
    std::optional<std::string> cdnUrl;
    if (options.cdnUrl) {
        cdnUrl = BaseUrl(*options.cdnUrl);
        if (!cdnUrl)
            throw ArgumentError("--cdn-url " + Engine::Quoted(*options.cdnUrl) + ": " +
                                BaseUrlAdvice);
    }
    return cdnUrl;
}

// Runs the publish in a fixed order: check the request, read the content, prepare the keys and the
// configuration, stage everything, then move it into place. Each step reports failure by throwing,
// and Publish turns that into a message. The stages are local objects, so they end with this
// function whichever way it is left.
void PublishOrThrow(const PublishOptions& options, PublishReport& report, const PublishStop& stop) {
    using namespace Publishing;
    const std::optional<std::string> cdnUrl = CheckRequest(options);
    // Read and check the content, the keys and the template before writing anything.
    std::vector<Archive> archives = ReadContent(options, report.warnings, stop);
    const ReleaseSigning signing = PrepareSigning(options);
    // Passed empty to ServerConfigText first and used afterwards by StageRelease and as the
    // fallback for the package's cdnUrl, so the order of these calls matters.
    std::string resurl;
    // Checked here, before anything is written; a signed one gets its members once the
    // manifests are known.
    std::string serverConfig = ServerConfigText(options, resurl, {});
    // The last chance to stop before the first stage is created.
    StopIfAsked(stop);

    // The whole release is written beside OUT (and the package beside P) first; only when every
    // file is complete do the parts move into place. A failure on the way leaves OUT and P as
    // they were.
    const Stage release(options.out);
    // serverConfig is moved from here and must not be used afterwards. The result is needed by
    // StagePackage, so the release has to be staged before the package.
    const StagedRelease staged =
        StageRelease(release, options, archives, signing, resurl, std::move(serverConfig), stop);
    // Empty without --package, and every later step on the package tests for that. It is filled in
    // place because the stage exists only when the option does.
    std::optional<Stage> package;
    if (options.package) {
        package.emplace(*options.package);
        StagePackage(*package, release, options, archives, staged, cdnUrl.value_or(resurl), signing,
                     report.warnings, stop);
    }
    release.OpenToAll();
    if (package) package->OpenToAll();

    // Comes before the first move, so whatever it refuses is refused while OUT and P still hold
    // their old content.
    CheckReplaceable(options, signing);
    // The last point to stop at: the moves that follow are a few renames, and a release that
    // stopped between two of them would be half old, half new.
    StopIfAsked(stop);
    MoveRelease(release, options, signing, report.warnings);
    if (package) MovePackage(*package, options, signing);
    // Set after the moves, so a publish that threw on the way never gets here and reports no
    // counter from this call.
    report.releaseCounter = signing.counter;
}

}  // namespace

namespace Publishing {

// The message promises that nothing was changed. That is true only while no part has moved, so
// this must not be thrown once MoveRelease has begun.
InterruptedError::InterruptedError(int signal)
    : PublishError(std::string(StopSignals::Describe(signal)) +
                   " before the release moved into place: nothing of it was changed, and what "
                   "was staged is removed; publish again"),
      _signal(signal) {}

// The check point that PublishOrThrow calls between its steps; stop is also handed to the reading
// and staging functions. An empty stop means the publish cannot be interrupted, and 0 from it
// means no signal has come.
void StopIfAsked(const PublishStop& stop) {
    if (!stop) return;
    if (const int signal = stop()) throw InterruptedError(signal);
}

}  // namespace Publishing

// Nothing ties this text to the code, so a new option has to be added here as well as in
// ParsePublishArguments. The exit statuses at its end are the ones RunPublish returns: 0, 1, 2 and
// 130.
std::string PublishHelpText() {
    return "usage: hotboot publish SRC OUT --version V [--resurl URL] [--config FILE]\n"
           "                       [--external DIR] [--package DIR] [--channel ID] [--cdn-url "
           "URL]\n"
           "                       [--sign KEY [--package-keys FILE] [--release-counter N] | "
           "--unsigned]\n"
           "                       [--follow-links]\n"
           "\n"
           "Packs every sub-folder of SRC into one content archive named after the folder, and\n"
           "writes the release folder OUT that hotboot serve serves:\n"
           "  OUT/ServerConfig.json\n"
           "  OUT/V/AssetBundles/<name>, <name>.manifest, AssetBundles, AssetBundles.manifest\n"
           "  OUT/V/MD5/MD5Diff.json, OUT/V/MD5/ExternalMD5Diff.json\n"
           "OUT/V/AssetBundles and OUT/V/MD5 are replaced as a whole: everything is written\n"
           "beside OUT (and --package) first and moved into place only when complete. SRC (and\n"
           "--external), OUT and --package must not overlap.\n"
           "\n"
           "Files become objects by extension, named after the file without its extension:\n"
           "  .png sprite, .wav/.ogg/.opus audio clip, .mp4/.webm video clip, .prefab.json scene "
           "template,\n"
           "  anything else a text asset (so dll/Logic.dll is the text asset \"Logic\" of "
           "\"dll\");\n"
           "  an assembly's debug symbols, NAME.dll.mdb (mcs -debug) or NAME.pdb, the text asset\n"
           "  \"NAME.symbols\" (dll/Logic.dll.mdb: \"Logic.symbols\", which gives the logic's\n"
           "  stack traces their files and lines).\n"
           "Hidden files (starting with \".\") are skipped; archive folders hold no sub-folders.\n"
           "Names must be UTF-8. A link is followed when it leads to a place inside its content\n"
           "folder (publish says where); one that leads out of it is a content error unless\n"
           "--follow-links is given, and nothing under /proc, /sys or /dev is ever published.\n"
           "A file that holds a PEM private key (\"-----BEGIN ... PRIVATE KEY-----\") and the\n"
           "--sign key file, by whatever name, are always refused as content; the key file\n"
           "itself must lie outside OUT and --package, which are served (else exit 2).\n"
           "FIFOs, sockets and devices are skipped with a warning.\n"
           "Files directly in SRC go into no archive: publish warns about them, and about an\n"
           "SRC without sub-folders.\n"
           "The same input always gives byte-identical archives. See docs/ArchiveFormat.md.\n"
           "\n"
           "  --version V     the resource version: the folder under OUT (required)\n"
           "  --resurl URL    the content base URL written into ServerConfig.json: an absolute\n"
           "                  http(s) URL; a trailing \"/\" is dropped, as the client appends\n"
           "                  \"/V/...\" to it\n"
           "  --config FILE   a ServerConfig.json template (a JSON object); its members are kept\n"
           "                  (askAboveBytes too: the update's size in bytes above which the\n"
           "                  client asks the player first), version is set to V and resurl\n"
           "                  to --resurl when given\n"
           "                  (one of --resurl and --config is needed)\n"
           "  --external DIR  also pack DIR's sub-folders as the external set (their archives go\n"
           "                  under OUT/V/AssetBundles, their digests into ExternalMD5Diff.json)\n"
           "  --package DIR   also write the package folder for the first-run copy:\n"
           "                  cdn_config.json, ServerConfig.json, MD5/MD5Diff.json, AssetBundles/\n"
           "  --channel ID    the channelId of cdn_config.json (default: desktop)\n"
           "  --cdn-url URL   the cdnUrl of cdn_config.json, where ServerConfig.json is fetched\n"
           "                  (default: the resurl); an absolute http(s) URL like --resurl\n"
           "  --sign KEY      sign the release with the Ed25519 private key KEY (PEM, as openssl\n"
           "                  genpkey -algorithm ed25519 -out KEY writes it): ServerConfig.json,\n"
           "                  MD5Diff.json and ExternalMD5Diff.json get \"<file>.sig\" beside "
           "them,\n"
           "                  ServerConfig.json a releaseCounter (one more than the one it\n"
           "                  replaces, once that verifies under KEY; the current time for\n"
           "                  the first) and the manifests' SHA-256, and --package DIR the\n"
           "                  public key as release.pub; a\n"
           "                  package with release.pub accepts only releases signed so. See\n"
           "                  docs/SignedReleases.md\n"
           "  --unsigned      publish without signing over a signed release: OUT's\n"
           "                  ServerConfig.json is signed, or --package DIR holds release.pub.\n"
           "                  Clients that hold the key refuse such a release and stop updating,\n"
           "                  so without --unsigned (or --sign KEY) it is refused (exit 2); with\n"
           "                  it, the old signature and the package's release.pub are removed\n"
           "  --package-keys FILE  the public keys (PEM) for release.pub instead of KEY's own,\n"
           "                  such as the old and the new key while the signing key changes\n"
           "  --follow-links  also publish what links lead to outside SRC (and --external)\n"
           "  --release-counter N  the releaseCounter to sign, for an OUT whose ServerConfig.json\n"
           "                  does not verify under KEY: above the last one published with KEY,\n"
           "                  and at most the current Unix time in seconds plus a day\n"
           "\n"
           "A publish that fails or is stopped (Ctrl-C, SIGTERM, SIGHUP) before its parts move\n"
           "into place changes nothing and removes what it staged beside OUT and --package; the\n"
           "next publish removes the staged folders that a killed one left there.\n"
           "\n"
           "Exit status: 0 published, 1 a content error (nothing of the content is written),\n"
           "2 bad arguments (unknown or missing options; SRC, --external, --sign, --package-keys\n"
           "or --config that cannot be used; folders that overlap; a --version that cannot be a\n"
           "folder name; an unsigned publish over a signed release without --unsigned), or a\n"
           "release counter that --release-counter must settle, 130 stopped by a signal.\n";
}

// Options and folders may be mixed in any order: of the arguments that are not options, the first
// is SRC and the second OUT. Only the text of the arguments is judged here; what needs the file
// system, such as overlapping folders or the place of the key, is left to CheckRequest. A repeated
// option keeps its last value.
Engine::ParseResult<PublishOptions> ParsePublishArguments(const std::vector<std::string>& args) {
    auto bad = [](const std::string& why) {
        return Engine::ParseFailure{"hotboot publish: " + why + "; see hotboot publish --help"};
    };
    PublishOptions options;
    std::vector<std::string> positional;
    // Kept apart from options.version, a plain string, so that a missing --version can be told
    // from a given one.
    std::optional<std::string> version;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--follow-links") {
            options.followLinks = true;
            continue;
        }
        if (arg == "--unsigned") {
            options.unsignedRelease = true;
            continue;
        }
        // A name listed here needs its own test below; without one its value would be taken and
        // dropped without a message.
        static const char* const valued[] = {
            "--version", "--external", "--package", "--config",       "--resurl",
            "--channel", "--cdn-url",  "--sign",    "--package-keys", "--release-counter"};
        bool known = false;
        for (const char* name : valued) known = known || arg == name;
        if (known) {
            if (i + 1 >= args.size()) return bad(arg + " needs a value");
            const std::string& value = args[++i];
            // Catches a script that passes an unset variable, as in --package "": the empty text
            // would otherwise count as a given folder.
            if (value.empty()) return bad(arg + " needs a non-empty value");
            if (arg == "--version") version = value;
            if (arg == "--external") options.external = value;
            if (arg == "--package") options.package = value;
            if (arg == "--config") options.config = value;
            if (arg == "--resurl") options.resurl = value;
            if (arg == "--channel") options.channelId = value;
            if (arg == "--cdn-url") options.cdnUrl = value;
            if (arg == "--sign") options.signKey = value;
            if (arg == "--package-keys") options.packageKeys = value;
            if (arg == "--release-counter") {
                std::int64_t counter = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), counter);
                // A number beyond the 64-bit signed range sets error, "12a" leaves end before the
                // end of the text, and "-3" parses but is below 1.
                if (error != std::errc() || end != value.data() + value.size() || counter < 1)
                    return bad("--release-counter " + Engine::Quoted(value) +
                               " is not a whole number from 1 to 9223372036854775807");
                options.releaseCounter = counter;
            }
            continue;
        }
        // A lone "-" is taken as a folder name. A folder whose name begins with a dash has to be
        // given with a path in front, such as ./-old.
        if (arg.size() > 1 && arg[0] == '-') return bad("unknown option " + Engine::Quoted(arg));
        positional.push_back(arg);
    }
    // Counted after the loop, so a wrong number of folders is reported only when no option was
    // refused first.
    if (positional.size() != 2)
        return bad("expected the folders SRC and OUT, got " + std::to_string(positional.size()) +
                   " folder(s)");
    if (!version) return bad("--version V is required");
    // The content base URL has to come from somewhere. Giving both is allowed: --resurl then
    // replaces the one in the template.
    if (!options.resurl && !options.config) return bad("give --resurl URL or --config FILE");
    // The keys are written into the package's release.pub, and only for a signed release, so
    // without either option they would have no effect.
    if (options.packageKeys && (!options.signKey || !options.package))
        return bad("--package-keys goes with --sign KEY and --package DIR");
    // Only a signed release carries a counter, so a number given without a key would go nowhere.
    if (options.releaseCounter && !options.signKey)
        return bad("--release-counter goes with --sign KEY");
    if (options.unsignedRelease && options.signKey)
        return bad("--unsigned and --sign say opposite things; give one of them");
    // Goes through pointers so that the form BaseUrl returns replaces what was typed: a URL ending
    // in "/files//" is stored ending in "/files". Comparing the pointer tells which option to name
    // in the message.
    for (auto* url : {&options.resurl, &options.cdnUrl}) {
        if (!*url) continue;
        auto base = BaseUrl(**url);
        if (!base)
            return bad((url == &options.resurl ? "--resurl \"" : "--cdn-url \"") + **url +
                       "\": " + BaseUrlAdvice);
        *url = base;
    }
    options.source = positional[0];
    options.out = positional[1];
    options.version = *version;
    return options;
}

// Returns the message for a key that lies inside a folder to be published, or nothing. An unsigned
// publish has no key to place. CheckRequest calls this first, before any content is read.
std::optional<std::string> SignKeyPlaceProblem(const PublishOptions& options) {
    if (!options.signKey) return std::nullopt;
    // Where the key's name is (a link in OUT would be served as what it leads to), and where its
    // bytes are; OUT and P need not exist yet.
    const fs::path key = fs::absolute(*options.signKey);
    // Resolves the links of the parent folder but keeps the last name as it is. A link OUT/key.pem
    // that leads to a file elsewhere is therefore still found inside OUT.
    const fs::path named = fs::weakly_canonical(key.parent_path()) / key.filename();
    // Follows the last link too, for the opposite case: a key named outside OUT whose file lies in
    // it. The message then adds that file's path, since the option alone would not explain the
    // refusal. weakly_canonical accepts paths whose last parts do not exist.
    const fs::path stored = fs::weakly_canonical(key);
    std::vector<std::pair<fs::path, std::string>> published = {{options.out, "output folder"}};
    if (options.package) published.push_back({*options.package, "--package folder"});
    // Each folder is made absolute and canonical just like the key's two places; otherwise a
    // relative path or a link could hide that one lies below the other.
    for (const auto& [folder, what] : published)
        for (const fs::path& place : {named, stored})
            if (Publishing::IsBelow(place, fs::weakly_canonical(fs::absolute(folder))))
                return "--sign " + options.signKey->string() +
                       (place == named ? std::string() : " (the file " + place.string() + ")") +
                       " lies inside the " + what + " " + folder.string() +
                       ", which is published and served; keep the private key outside it";
    return std::nullopt;
}

// Returns the URL without trailing slashes, or nothing when it cannot serve as a base. The client
// appends "/V/..." to the result, which explains the rules below.
std::optional<std::string> BaseUrl(const std::string& url) {
    std::string base = url;
    while (base.ends_with('/')) base.pop_back();
    // Has to come before the search for "://": the line after it adds 3 to the position found
    // without checking that there was one.
    if (Engine::WebUrlProblem(base)) return std::nullopt;
    const size_t hostStart = base.find("://") + 3;
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and be
    // refused as if they were control characters. A "?" or "#" is refused because a path appended
    // after it would no longer belong to the path.
    for (unsigned char c : base)
        if (c <= ' ' || c == '?' || c == '#' || c == 0x7f) return std::nullopt;
    // Starts after the scheme's own "//", so only a doubled slash further on is refused.
    if (base.find("//", hostStart) != std::string::npos) return std::nullopt;
    return base;
}

// For callers that want only the outcome; the warnings are dropped.
std::optional<std::string> Publish(const PublishOptions& options) {
    std::vector<std::string> warnings;
    return Publish(options, warnings);
}

std::optional<std::string> Publish(const PublishOptions& options,
                                   std::vector<std::string>& warnings) {
    PublishReport report;
    auto error = Publish(options, report);
    // Replaces what the caller's vector held, and does so after a failure too, so the warnings
    // gathered up to that point are not lost.
    warnings = std::move(report.warnings);
    return error;
}

// Returns nothing on success and a message on failure, with the kind of failure noted in report.
// InterruptedError derives from PublishError and must be caught before it; otherwise interruptedBy
// would stay unset and a stopped publish would exit with 1 instead of 130. Exceptions of types not
// listed here pass through to the caller.
std::optional<std::string> Publish(const PublishOptions& options, PublishReport& report,
                                   const PublishStop& stop) {
    try {
        PublishOrThrow(options, report, stop);
    } catch (const CounterError& error) {
        // Both flags are set: RunPublish needs only the first for its exit status, while the
        // second lets a caller tell a counter problem from other refused arguments.
        report.argumentsRefused = true;
        report.counterRefused = true;
        return std::string(error.what());
    } catch (const ArgumentError& error) {
        report.argumentsRefused = true;
        return std::string(error.what());
    } catch (const InterruptedError& error) {
        report.interruptedBy = error.signal();
        return std::string(error.what());
    } catch (const PublishError& error) {
        return std::string(error.what());
    } catch (const fs::filesystem_error& error) {
        // File system errors carry no advice of their own, so a hint is added. They set no flag
        // and therefore end in exit status 1.
        return std::string(error.what()) + "; check the folders and their permissions";
    }
    return std::nullopt;
}

// Reports in a fixed order: the warnings first, whether the publish worked or not, then the error
// or the result. Warnings and errors go to standard error, and only the final "published" line
// goes to standard output.
int RunPublish(const PublishOptions& options) {
    // Taken before anything is staged: a stop signal then waits for the publish's next step,
    // which removes what it staged, instead of ending the process with the stage left behind.
    StopSignals stopSignals;
    PublishReport report;
    // Passed as the stop check, so a signal is picked up at the publish's own check points. The
    // lambda refers to stopSignals, which outlives the call.
    auto error = Publish(options, report, [&stopSignals] { return stopSignals.Take(); });
    // Messages hold file names, which may hold anything: they reach the terminal as log lines.
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "hotboot publish: warning: %s\n", Engine::LogLine(warning).c_str());
    if (error) {
        // The pointer to the help is added only when the arguments were at fault; it would not
        // help with a content error.
        std::fprintf(stderr, "hotboot publish: %s%s\n", Engine::LogLine(*error).c_str(),
                     report.argumentsRefused ? "; see hotboot publish --help" : "");
        // The signal is tested first, then refused arguments; whatever is left counts as a content
        // or file error.
        return report.interruptedBy ? 130 : report.argumentsRefused ? 2 : 1;
    }
    // Finds a signal that came after the publish's last check point. The release is complete by
    // then, so the signal is only mentioned and the exit status stays 0.
    if (const int late = stopSignals.Take())
        std::fprintf(stderr,
                     "hotboot publish: %s while the release moved into place, which is never "
                     "stopped half-way: it is published\n",
                     StopSignals::Describe(late));
    // Empty for an unsigned release, so the line below then ends with the folder.
    const std::string counted = report.releaseCounter ? ", signed with release counter " +
                                                            std::to_string(*report.releaseCounter)
                                                      : "";
    std::fprintf(stdout, "published %s to %s%s\n", options.version.c_str(),
                 (options.out / options.version).c_str(), counted.c_str());
    return 0;
}

}  // namespace App
