#pragma once
// `hotboot publish SRC OUT --version V`: packs content folders into content archives (format in
// docs/ArchiveFormat.md) and writes a release folder that `hotboot serve` serves and the client
// updates from, optionally with a package folder for the first-run copy:
//
//   OUT/ServerConfig.json
//   OUT/V/AssetBundles/<name>, <name>.manifest, AssetBundles, AssetBundles.manifest
//   OUT/V/MD5/MD5Diff.json, OUT/V/MD5/ExternalMD5Diff.json
//   PACKAGE/cdn_config.json, ServerConfig.json, MD5/MD5Diff.json, AssetBundles/...
//   with --sign: OUT/ServerConfig.json.sig, OUT/V/MD5/*.json.sig, PACKAGE/release.pub
//
// A signed publish takes the release counter of OUT's configuration only when that verifies
// under the --sign key (docs/SignedReleases.md), so an unsigned edit of OUT is never signed.
//
// Publishing is deterministic: the same input gives byte-identical files. All content is read
// and checked first, and the whole release is written into a folder beside OUT (the package
// beside P) and moved into place only when complete, so an error of any kind leaves OUT and P
// as they were. Files are checked by their size before they are read and streamed into the
// archives, one at a time. The parsing has no side effects, so it is tested alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ParseResult.h"

namespace App {

struct PublishOptions {
    std::filesystem::path source;                   // SRC: one sub-folder per archive
    std::filesystem::path out;                      // OUT: the release folder
    std::string version;                            // V
    std::optional<std::filesystem::path> external;  // sub-folders: the external set
    std::optional<std::filesystem::path> package;   // the package folder P to write
    std::optional<std::filesystem::path> config;    // ServerConfig.json template
    std::optional<std::string> resurl;
    std::string channelId = "desktop";
    std::optional<std::string> cdnUrl;  // default: the configuration's resurl
    // An Ed25519 private key (PEM): the configuration and the manifests get signatures beside
    // them ("<file>.sig"), the configuration a release counter and the manifests' SHA-256, and
    // the package the public key.
    std::optional<std::filesystem::path> signKey;
    // The public keys (PEM) for the package's release.pub instead of the --sign key's own: two
    // while the signing key changes. Must hold the --sign key's.
    std::optional<std::filesystem::path> packageKeys;
    // Links in the content folders may lead out of them (never into /proc, /sys or /dev); without
    // it such a link is a content error.
    bool followLinks = false;
    // The release counter to sign, instead of one more than the counter of OUT's configuration:
    // for an OUT whose configuration does not verify under the --sign key.
    std::optional<std::int64_t> releaseCounter;
};

// Release counters count from the time: the first signed publish into an OUT takes the current
// Unix time in seconds, every later one the counter it replaces plus one. A counter more than
// this far ahead of the time is refused (a client that accepted it would refuse every release
// below it, under that key, for good).
inline constexpr std::int64_t MaxCounterLeadSeconds = std::int64_t{24} * 60 * 60;

// What a publish reports besides its error.
struct PublishReport {
    // Files that go into no archive, a content folder without archives: publishing goes on.
    std::vector<std::string> warnings;
    // The release counter signed, for a signed publish that succeeded.
    std::optional<std::int64_t> releaseCounter;
    // With an error: the release counter cannot be taken as it is, and the options must settle
    // it (--release-counter); exit status 2 rather than 1.
    bool counterRefused = false;
};

// The options, or a message for the user; App::AsksForHelp tells a request for help apart.
Engine::ParseResult<PublishOptions> ParsePublishArguments(const std::vector<std::string>& args);

std::string PublishHelpText();

// What is wrong with where the arguments point, which parsing (it reads no files) cannot see:
// a --sign key inside OUT or the package folder, where it would be published and served. Links
// are resolved, and OUT and P need not exist. RunPublish exits 2 for it; Publish refuses it too.
std::optional<std::string> SignKeyPlaceProblem(const PublishOptions& options);

// Publishes; nullopt on success, otherwise the message of the content error (it names the file
// and what to do), with nothing written. The second form also hands back the warnings (files
// that go into no archive, a content folder without archives); publishing goes on after them.
std::optional<std::string> Publish(const PublishOptions& options);
std::optional<std::string> Publish(const PublishOptions& options,
                                   std::vector<std::string>& warnings);
std::optional<std::string> Publish(const PublishOptions& options, PublishReport& report);

// `url` as a content or configuration base the client appends "/…" to: an absolute http(s) URL
// without its trailing slashes; nullopt when it is not one (no host, a query or fragment,
// white space, or "//" in its path).
std::optional<std::string> BaseUrl(const std::string& url);

// Publish with the process around it: prints the warnings and then "published V to OUT" (with
// the release counter it signed) or the error on standard error; exit status 0, 1, or 2 for a
// release counter that the options must settle.
int RunPublish(const PublishOptions& options);

}  // namespace App
