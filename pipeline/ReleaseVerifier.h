#pragma once
// The check of a release's signatures on the client. A package that holds "release.pub" (P, one
// or more Ed25519 public keys in PEM) accepts the remote ServerConfig.json, MD5Diff.json and
// ExternalMD5Diff.json only with a good signature, fetched as "<url>.sig" (base64 of 64 bytes,
// as `hotboot publish --sign` writes it) through the same transport; a key of the file is
// enough, so two keys may be shipped while the signing key changes. A signature covers the
// file's role with its bytes (SignedMessage), so the signature of one file never passes for
// another's: a manifest served as the configuration is refused. A missing, malformed or wrong
// signature is a problem of the answer: the reader logs it with the file's URL and retries the
// read as it retries a bad file, using nothing of it; only an answer that passed every check of
// its reader is said to be verified (Verified). A signed file with two members of one name in
// an object is refused too: this client reads the first, other readers of the file the last.
//
// Rollback: a signed configuration carries "releaseCounter" (a whole number, one more for every
// publish). For each key of release.pub this client keeps the highest counter of a configuration
// that key verified, and the SHA-256 of that configuration, in W (ReleaseCounter, durably, one
// line "COUNTER KEY-ID SHA-256" per key). A configuration with a lower counter than the highest
// kept is refused, so a server cannot hand back an older signed release; an equal one must be
// the same bytes (the same release read again). A counter kept for a key that release.pub no
// longer holds is ignored, so a counter signed with a leaked key blocks nothing once the package
// moved to a new key. The counter of the package's own ServerConfig.json (P, as a signed publish
// writes it) is the floor for every key from the first boot on, so a fresh install refuses
// releases older than the one it shipped with. A signed configuration also names its two
// manifests by their SHA-256 ("md5DiffSha256", "externalMd5DiffSha256", 64 hex characters), so
// a manifest of another release, signed as it is, cannot stand in for the one of this release;
// such a manifest means the configuration read is not the newest (the release was published
// again, or a cache serves an older one), so its reader reads the configuration again.
//
// Without release.pub nothing is checked, as before, and one line per boot says so. A
// release.pub that cannot be read or holds no usable key refuses every remote read (it is never
// taken for "no keys"): the package is broken and must be fixed.
//
// The keys are read through the engine's file fetch on first use (the configuration stage's
// first remote read), so a boot without release.pub reads nothing more, or ahead of it with
// ReadAhead, while the boot waits for the platform. One instance, owned by
// the facade (AssetBundleMgr::Releases()); main thread only. Its routines end with it; a check
// that ends unfinished leaves its problem set, so nothing unchecked is ever taken, and a read of
// the keys that ends unfinished is done again by the next check.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Ed25519Keys.h"
#include "engine/core/ParseResult.h"
#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"

namespace Engine {
class FileFetch;
}

namespace Downloader {

class ReleaseVerifier {
public:
    // What a check found; `problem` is empty only when the answer may be used.
    struct Check {
        std::string problem =
            "the check of its signature did not finish (the package's keys or the signature "
            "could not be read to the end); it is checked again on the next attempt, and if this "
            "repeats, make the package's release.pub and W/ReleaseCounter readable";
        std::string key;            // the id of the key that verified it (KeyId)
        bool otherRelease = false;  // a manifest that the accepted configuration does not name
    };

    // The signed files of a release; each signature is bound to its file's role.
    enum class eReleaseFile { ServerConfig, Manifest, ExternalManifest };
    // The file's name, which is its role in the signed message: "ServerConfig.json",
    // "MD5Diff.json", "ExternalMD5Diff.json".
    static std::string_view RoleOf(eReleaseFile file);
    // The first line of every signed message: the form of the signature.
    static constexpr std::string_view SignatureForm = "hotboot-release-v2";
    // What a release file's signature is made over: three lines, the form, the file's role and
    // the SHA-256 of its exact bytes (lower-case hex), each ending in a line break:
    //   "hotboot-release-v2\nServerConfig.json\n<64 hex digits>\n"
    static std::string SignedMessage(eReleaseFile file, std::string_view bytes);
    // The 64 signature bytes of a ".sig" text (base64, white space around it allowed), or
    // nothing when it is not one.
    static std::optional<std::string> SignatureOf(std::string_view text);

    // The members of ServerConfig.json that hold the release counter and the SHA-256 digests of
    // the release's two manifests.
    static constexpr const char* CounterMember = "releaseCounter";
    static constexpr const char* ManifestDigestMember = "md5DiffSha256";
    static constexpr const char* ExternalManifestDigestMember = "externalMd5DiffSha256";
    // The longest text a signature answer may have: the 88 characters of base64 and some
    // white space.
    static constexpr size_t MaxSignatureText = 256;

    ReleaseVerifier(std::string keyFile, std::string counterFile, std::string packagedConfig);

    // Starts the fetch of the signature "<url>.sig" when the package may need it (its keys are
    // read and present, or not read yet while a release.pub is there), so that it travels beside
    // the file's own fetch instead of after it; nullptr otherwise.
    //
    //   auto fetch = Fetch(url);
    //   auto signature = releases.FetchSignature(url);
    //   co_await fetch;
    //   co_await releases.CheckAnswer(url, fetch, check, signature);
    std::shared_ptr<Engine::FileFetch> FetchSignature(const std::string& url) const;

    // Checks `answer` (the text of `url`, the release's `file`, already known to be content, not
    // an error) against its signature "<url>.sig" (`signature` when FetchSignature started it,
    // else fetched now) and fills `result`; reads the keys first when they are unread. With no
    // release.pub the answer passes unchecked. It logs nothing when the answer passes: its
    // reader has checks of its own, and calls Verified once they passed too.
    Engine::Routine CheckAnswer(std::string url, eReleaseFile file,
                                std::shared_ptr<const Engine::FileFetch> answer,
                                std::shared_ptr<Check> result,
                                std::shared_ptr<Engine::FileFetch> signature = nullptr);
    // Starts reading the keys (release.pub, the package's own counter, W/ReleaseCounter) now
    // when they are unread, so that the first check finds them read instead of reading them on
    // its own path; a check that comes meanwhile waits for this read. Without release.pub it
    // reads nothing and says nothing yet: the first check says so, as before.
    void ReadAhead();

    // Logs "Release signature verified: <url>" for an answer that a key verified (`check`) and
    // that its reader takes: called once nothing refuses it any more.
    void Verified(const std::string& url, const Check& check) const;

    // True once the keys are read and the package holds some: configurations and manifests are
    // then checked, and the release counter counts.
    bool Verifies() const { return _state == eState::Keys; }

    // The release counter of a configuration's text, or why it has none that can be used. An
    // absent member counts as 0 (a configuration from before counters).
    static Engine::ParseResult<std::int64_t> ReleaseCounterOf(const std::string& configText);
    // Why the signed configuration `configText` must be refused: its counter cannot be read or
    // is older than the highest accepted (or than the package's own), an equal counter comes
    // with other bytes, a manifest digest member is present but not 64 hex characters, or an
    // object in it has two members of one name; or nothing.
    std::optional<std::string> RefusesConfiguration(const std::string& configText) const;
    // Takes a configuration that RefusesConfiguration let through: keeps its counter and SHA-256
    // under the key that verified it (`check`), durably in W, when the counter is new for that
    // key (a failed write is
    // logged, and the counter still counts for this boot), and from now on requires of the
    // manifests at `manifestUrl` and `externalUrl` the SHA-256 it names (a member it lacks
    // requires nothing).
    void AcceptConfiguration(const std::string& configText, const Check& check,
                             const std::string& manifestUrl, const std::string& externalUrl);

    Engine::OwnerId ownerTag() const { return _anchor.ownerTag(); }
    void Retire() { _anchor.Retire(); }

private:
    enum class eState { Unread, Reading, None, Keys, Broken };

    Engine::Routine ReadKeys();
    std::string SignatureProblem(const std::string& signatureUrl, eReleaseFile file,
                                 const std::string& sha256, const Engine::FileFetch& signature,
                                 std::string& key) const;
    void ReadCounters(const std::string& text);
    void WriteCounters();

    // What this client accepted under one key.
    struct Accepted {
        std::int64_t counter = 0;
        std::string sha256;  // of the configuration's bytes
    };

    std::string _keyFile;         // P/release.pub
    std::string _counterFile;     // W/ReleaseCounter
    std::string _packagedConfig;  // P/ServerConfig.json
    eState _state = eState::Unread;
    Engine::RoutineHandle _reading;
    std::optional<Engine::Ed25519Keys> _keys;
    std::string _broken;                           // why release.pub cannot be used
    std::map<std::string, Accepted> _accepted;     // key id -> accepted, kept in W
    std::int64_t _packaged = 0;                    // of the package's own configuration
    std::map<std::string, std::string> _expected;  // manifest URL -> its SHA-256
    Engine::WeakAnchor<ReleaseVerifier> _anchor{this};
};

}  // namespace Downloader
