/*
 * Decides whether a downloaded configuration or manifest may be used. CheckAnswer first has
 * ReadKeys settle the key state as None, Keys or Broken, then matches the answer's hash against
 * its signature and, for a manifest, against the digest that the accepted configuration named for
 * its URL. Those digests come from AcceptConfiguration, which is meant to run only after
 * RefusesConfiguration returned nothing, so the configuration has to go through all three steps
 * before its manifests are checked. The key state, counters and digests are members shared by
 * these steps without a lock, which is why only the decoding of the keys leaves the main thread.
 */
#include "pipeline/ReleaseVerifier.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/Base64.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Sha256.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/BackgroundResult.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"

namespace Downloader {
namespace {

using Engine::Log;

// A query that fails gives false instead of throwing, so a path that cannot be examined is treated
// as no file.
bool IsFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// Whether anything is at `path`, a link that leads nowhere too. A path that cannot be examined
// counts as something, so a package whose key file is unreadable, or a folder, or a broken
// link, is never taken for one without keys: reading it fails, and the package is broken.
bool SomethingAt(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // Libraries differ in how they report a missing path, as an error or as the type not_found
    // with no error, so both are tested.
    if (error) return error != std::errc::no_such_file_or_directory;
    return status.type() != std::filesystem::file_type::not_found;
}

// The result is a view into the caller's text and lives no longer than that does. For " ab\n" the
// first kept index is 1 and the last is 2, which gives a length of 2.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view Blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(Blanks);
    // Text of blanks alone ends here, since substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// A whole number of decimal digits that fits 63 bits, nothing else.
std::optional<std::int64_t> Counter(std::string_view text) {
    std::int64_t value = 0;
    // The largest 63-bit value, 9223372036854775807, has 19 digits. Nineteen nines pass this test
    // too, and from_chars then reports them as out of range.
    if (text.empty() || text.size() > 19) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "12a" yields 12 with the
    // end short of the text; comparing the end refuses it. It also reads a minus sign, hence the
    // test for negative values.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A SHA-256 digest written out: 64 hex characters, of either case.
bool IsDigestText(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!IsHex(c)) return false;
    return true;
}

// Only A to F are changed, which is enough for the hex text it is given. Digests and key ids are
// compared as plain strings, so both sides need one case.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

constexpr const char* SignAdvice =
    "publish it again with hotboot publish --sign and the key of the package's release.pub";

// Takes the digest rather than the bytes, so that CheckAnswer can use one hash for both the
// signature and the manifest comparison. Signer and client must build exactly the same bytes: a
// changed line break or role name makes existing signatures fail.
std::string MessageOfDigest(ReleaseVerifier::eReleaseFile file, std::string_view sha256) {
    std::string message(ReleaseVerifier::SignatureForm);
    message += '\n';
    message += ReleaseVerifier::RoleOf(file);
    message += '\n';
    message += sha256;
    message += '\n';
    return message;
}

}  // namespace

std::string_view ReleaseVerifier::RoleOf(eReleaseFile file) {
    switch (file) {
        case eReleaseFile::ServerConfig:
            return "ServerConfig.json";
        case eReleaseFile::Manifest:
            return "MD5Diff.json";
        case eReleaseFile::ExternalManifest:
            return "ExternalMD5Diff.json";
    }
    return "";
}

// Shares its builder with the check in SignatureProblem, so the message that is signed and the one
// that is verified cannot drift apart.
std::string ReleaseVerifier::SignedMessage(eReleaseFile file, std::string_view bytes) {
    return MessageOfDigest(file, Engine::Sha256Hex(bytes));
}

std::optional<std::string> ReleaseVerifier::SignatureOf(std::string_view text) {
    // The limit applies before trimming, so a long answer, such as an HTML error page, is turned
    // away without being decoded.
    if (text.size() > MaxSignatureText) return std::nullopt;
    auto bytes = Engine::Base64Decode(Trimmed(text));
    // Base64 turns 3 bytes into 4 characters, so 64 bytes need 22 groups, or 88 characters. Text
    // that decodes well but to another length is no signature.
    if (!bytes || bytes->size() != Engine::Ed25519Keys::SignatureBytes) return std::nullopt;
    return bytes;
}

ReleaseVerifier::ReleaseVerifier(std::string keyFile, std::string counterFile,
                                 std::string packagedConfig)
    : _keyFile(std::move(keyFile)),
      _counterFile(std::move(counterFile)),
      _packagedConfig(std::move(packagedConfig)) {}

std::shared_ptr<Engine::FileFetch> ReleaseVerifier::FetchSignature(const std::string& url) const {
    // While the keys are unread or being read it is not known whether they are usable, so the
    // presence of the key file decides. In the states None and Broken the check ends before it
    // needs a signature, so none is fetched.
    const bool wanted =
        _state == eState::Keys ||
        ((_state == eState::Unread || _state == eState::Reading) && SomethingAt(_keyFile));
    return wanted ? FetchFile(url + ".sig") : nullptr;
}

Engine::Routine ReleaseVerifier::CheckAnswer(std::string url, eReleaseFile file,
                                             std::shared_ptr<const Engine::FileFetch> answer,
                                             std::shared_ptr<Check> result,
                                             std::shared_ptr<Engine::FileFetch> signature) {
    // The state is tested again after the start, because ReadKeys can settle it without waiting,
    // as it does when there is no key file. A check that finds a read already under way waits on
    // the same handle and starts no second one.
    if (_state == eState::Unread) _reading = TimerMgr::Run(ReadKeys(), ownerTag());
    if (_state == eState::Reading) co_await _reading;
    switch (_state) {
        case eState::None:
            // A Check begins with a problem already set, so passing means clearing it. No key is
            // recorded here, which keeps Verified from reporting a signature that was never
            // checked.
            result->problem.clear();
            co_return;
        case eState::Broken:
            result->problem = _broken;
            co_return;
        case eState::Keys:
            break;
        default:  // the read of the keys ended unfinished: the problem stays, the next reads again
            _state = eState::Unread;
            co_return;
    }
    const std::string signatureUrl = url + ".sig";
    // Also covers a signature that FetchSignature did not start, for example because the caller
    // never asked for one.
    if (!signature) signature = FetchFile(signatureUrl);
    co_await signature;
    // The one hash of the answer's bytes: the signed message holds it, and the configuration
    // names a manifest by it.
    const std::string sha256 = Engine::Sha256Hex(answer->Text());
    // An empty return replaces the initial "did not finish" text and so marks the signature as
    // good. The signature's text is read in this call, so the fetch is released only afterwards.
    result->problem = SignatureProblem(signatureUrl, file, sha256, *signature, result->key);
    signature->Release();
    // A good signature alone does not tie a manifest to this release: one signed for release 7
    // still verifies after configuration 8 was accepted, and only the digest tells them apart. The
    // lookup uses the exact URL string, so callers must pass the same one they gave
    // AcceptConfiguration. A URL without an entry is checked by signature alone.
    if (auto expected = _expected.find(url); result->problem.empty() && expected != _expected.end())
        if (sha256 != expected->second) {
            result->otherRelease = true;
            result->problem =
                "it is not the manifest that the signed configuration names (its SHA-256 "
                "differs): a manifest of another release is not used (the release was published "
                "again since the configuration was read, or a cache serves an older "
                "configuration)";
        }
}

void ReleaseVerifier::ReadAhead() {
    ENGINE_CHECK_MAIN_THREAD();
    // Starting only from Unread keeps a second call from replacing the handle that checks may be
    // waiting on.
    if (_state == eState::Unread && SomethingAt(_keyFile))
        _reading = TimerMgr::Run(ReadKeys(), ownerTag());  // ends with this verifier
}

void ReleaseVerifier::Verified(const std::string& url, const Check& check) const {
    // An empty key means that no signature was checked, so there is nothing to report.
    if (!check.key.empty()) Log::Info("Release signature verified: " + url);
}

Engine::Routine ReleaseVerifier::ReadKeys() {
    // Set before the first wait, so that a check arriving during the read joins it instead of
    // starting another.
    _state = eState::Reading;
    if (!SomethingAt(_keyFile)) {
        _state = eState::None;
        Log::Info(
            "Releases are not verified: the package has no release.pub, so the server's "
            "configuration and manifests are used unchecked (hotboot publish --sign KEY "
            "--package P puts the key there)");
        co_return;
    }
    auto fetch = FetchFile(_keyFile);
    co_await fetch;
    // Decoding PEM costs libcrypto milliseconds (its decoders are set up for every read): it runs
    // on the background thread.
    auto decoded = Engine::ComputeInBackground(
        [pem = fetch->TakeBytes()] { return Engine::Ed25519Keys::FromPem(pem); });
    co_await decoded;
    // A failed background job and unusable PEM become the same kind of failure, so both end in
    // Broken.
    auto keys =
        decoded->failed() ? Engine::ParseFailure{decoded->failure()} : std::move(decoded->value());
    if (!keys) {
        // Broken is final for this verifier: no code leaves the state, and each later check
        // answers with the text stored here.
        _state = eState::Broken;
        _broken = "the package's release key file " + _keyFile + " cannot be used (" +
                  keys.error() +
                  "), so no release can be verified; ship the release.pub that hotboot publish "
                  "--sign writes";
        co_return;
    }
    _keys = std::move(*keys);
    // The release the package shipped with: nothing older is taken, even on the first boot.
    if (IsFile(_packagedConfig)) {
        auto packaged = FetchFile(_packagedConfig);
        co_await packaged;
        // On failure _packaged stays 0. Counters are never negative, so a floor of 0 refuses
        // nothing.
        if (auto counter = ReleaseCounterOf(packaged->Text())) {
            _packaged = *counter;
        } else {
            Log::Error("The release counter of the package's " + _packagedConfig +
                       " cannot be read (" + counter.error() +
                       "), so this package refuses no release as older than its own; ship the "
                       "ServerConfig.json that hotboot publish --sign --package writes");
        }
        packaged->Release();
    }
    if (IsFile(_counterFile)) {
        auto counter = FetchFile(Path::FileUrl(_counterFile));
        co_await counter;
        if (!counter->Error().empty())
            Log::Warn("The release counter " + _counterFile + " is not used: " + counter->Error() +
                      "; the package's own release is the floor until the next configuration "
                      "accepted, which writes the counter anew as a file of its own");
        // Needs _keys to be set already, because only lines of keys held there are kept.
        ReadCounters(counter->Text());
        counter->Release();
    }
    std::int64_t highest = 0;
    for (const auto& [key, accepted] : _accepted) highest = std::max(highest, accepted.counter);
    // Set last, after the counters are loaded. Until then checks see Reading and wait; set
    // earlier, it would let a configuration be judged against a floor that is still 0.
    _state = eState::Keys;
    Log::Info("Releases are verified against " + std::to_string(_keys->size()) +
              (_keys->size() == 1 ? " key" : " keys") + " of " + _keyFile +
              "; highest release accepted so far: " + std::to_string(highest) +
              ", the package's own: " + std::to_string(_packaged));
}

std::string ReleaseVerifier::SignatureProblem(const std::string& signatureUrl, eReleaseFile file,
                                              const std::string& sha256,
                                              const Engine::FileFetch& signature,
                                              std::string& key) const {
    // The tests run from transport to form to match, so the message names the earliest cause. The
    // key is written only on success.
    if (std::string problem = RemoteReadProblem(signature); !problem.empty())
        return "its signature " + signatureUrl + " could not be read (" + problem +
               "); this package accepts only signed releases, so " + SignAdvice;
    const auto bytes = SignatureOf(signature.Text());
    if (!bytes)
        return "its signature " + signatureUrl +
               " is not the base64 text of a 64-byte Ed25519 signature; " + SignAdvice;
    // Verified as the file the reader expects: a signature made for another role, or in the
    // older form over the bare bytes, does not match.
    const auto index = _keys->VerifyingKey(MessageOfDigest(file, sha256), *bytes);
    if (!index)
        return "its signature " + signatureUrl +
               " does not match it under any key of the package's release.pub as the release's " +
               std::string(RoleOf(file)) +
               " (the file was changed after it was signed, it is another file of the release, "
               "or it was signed with another key or in the form from before " +
               std::string(SignatureForm) + "); " + SignAdvice;
    // AcceptConfiguration files the counter under this id, and ReadCounters finds it again by the
    // same id on a later boot.
    key = _keys->KeyId(*index);
    return {};
}

Engine::ParseResult<std::int64_t> ReleaseVerifier::ReleaseCounterOf(const std::string& configText) {
    try {
        const Engine::Json::Value root = Engine::Json::Parse(configText);
        const Engine::Json::Value* member = root.IsObject() ? root.Find(CounterMember) : nullptr;
        // A missing or null member, or a root that is no object, counts as 0. That is not a free
        // pass: with a package floor of 5, RefusesConfiguration turns down a configuration without
        // a counter because 0 is less than 5.
        if (!member || member->IsNull()) return std::int64_t{0};
        if (member->IsNumber())
            if (auto value = Counter(member->NumberText())) return *value;
        return Engine::ParseFailure{"its " + std::string(CounterMember) + " " +
                                    Engine::Quoted(Engine::Json::Write(*member), 64) +
                                    " is not a whole number"};
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
}

// Judges only and changes nothing; the caller records the configuration with AcceptConfiguration.
std::optional<std::string> ReleaseVerifier::RefusesConfiguration(
    const std::string& configText) const {
    const auto counter = ReleaseCounterOf(configText);
    if (!counter) return counter.error() + "; " + SignAdvice;
    try {
        const Engine::Json::Value root = Engine::Json::Parse(configText);
        if (auto twice = root.FirstDuplicateMember())
            return "it has the member " + Engine::Quoted(*twice, 64) +
                   " twice (this client would read the first, other readers the last); " +
                   SignAdvice;
        for (const char* name : {ManifestDigestMember, ExternalManifestDigestMember}) {
            const Engine::Json::Value* member = root.IsObject() ? root.Find(name) : nullptr;
            // A configuration may leave a digest out. Its manifest then needs only a good
            // signature.
            if (!member || member->IsNull()) continue;
            if (!member->IsString() || !IsDigestText(member->AsString()))
                return "its " + std::string(name) + " " +
                       Engine::Quoted(
                           member->IsString() ? member->AsString() : Engine::Json::Write(*member),
                           80) +
                       " is not a SHA-256 digest (64 hex characters); " + SignAdvice;
        }
    } catch (const Engine::Json::DecodeError& error) {
        return error.what();
    }
    const std::string counterText = std::string(CounterMember) + " " + std::to_string(*counter);
    const Accepted* newest = nullptr;
    // The highest counter over all held keys counts, not just that of the key which signed this
    // configuration. With 5 kept for one key and 7 for another, 6 is refused whoever signed it, 7
    // passes only with the same bytes, and 8 goes on to the package floor.
    for (const auto& [key, accepted] : _accepted)
        if (!newest || accepted.counter > newest->counter) newest = &accepted;
    if (newest) {
        const std::string release = std::to_string(newest->counter);
        if (*counter < newest->counter)
            return "its " + counterText + " is older than release " + release +
                   ", which this client has already accepted: an older release handed back is "
                   "not used; if it is the newest, " +
                   SignAdvice + " (which counts one up)";
        if (*counter == newest->counter && Engine::Sha256Hex(configText) != newest->sha256)
            return "its " + counterText + " is that of release " + release +
                   ", which this client has already accepted, but its bytes differ: a "
                   "configuration is changed only by publishing again; " +
                   SignAdvice + " (which counts one up)";
    }
    // The package's counter is not among the accepted ones, so it needs a test of its own. A
    // client that had accepted 10 and now runs a package shipped with 12 refuses 11 here. An equal
    // counter passes without comparing bytes, since no digest of the packaged configuration is
    // kept.
    if (*counter < _packaged)
        return "its " + counterText + " is older than release " + std::to_string(_packaged) +
               ", which this package shipped with: an older release handed back is not used; if "
               "it is the newest, " +
               SignAdvice + " (which counts one up)";
    return std::nullopt;
}

void ReleaseVerifier::AcceptConfiguration(const std::string& configText, const Check& check,
                                          const std::string& manifestUrl,
                                          const std::string& externalUrl) {
    ENGINE_CHECK_MAIN_THREAD();
    // Cleared first, so that a digest from the previous configuration does not linger when the new
    // one omits that member. This happens even when the counter is already known, because the
    // return for that case comes later.
    _expected.clear();
    try {
        const Engine::Json::Value root = Engine::Json::Parse(configText);
        for (auto [member, url] : {std::pair{ManifestDigestMember, &manifestUrl},
                                   std::pair{ExternalManifestDigestMember, &externalUrl}})
            if (auto digest = Engine::Json::MemberText(root, member))
                _expected[*url] = Lower(*digest);
    } catch (const Engine::Json::DecodeError&) {
        // An accepted configuration has been decoded already.
    }
    const auto counter = ReleaseCounterOf(configText);
    if (!counter) return;  // refused before it comes here
    // Creates an empty entry for a key seen for the first time. The id becomes the second field of
    // a line in the counter file, so the check must be one that a key has passed.
    Accepted& accepted = _accepted[check.key];
    // An empty digest marks a new entry, so a first configuration with counter 0 is still
    // recorded. With 7 kept, reading 7 again writes nothing, while 8 replaces the entry and is
    // written.
    if (!accepted.sha256.empty() && *counter <= accepted.counter) return;
    accepted = {*counter, Engine::Sha256Hex(configText)};
    WriteCounters();
}

// W/ReleaseCounter: one line "COUNTER KEY-ID SHA-256" per key. Lines of keys that release.pub
// no longer holds are dropped (and said so); a file that is not of that form is said so and
// starts again, empty.
void ReleaseVerifier::ReadCounters(const std::string& text) {
    std::set<std::string> held;
    for (size_t index = 0; index < _keys->size(); ++index) held.insert(_keys->KeyId(index));
    // Collected apart from _accepted, so that a malformed line further down leaves no half-read
    // set in force.
    std::map<std::string, Accepted> read;
    std::vector<std::string> ignored;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a line break runs to the end of the text; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        const size_t first = line.find(' ');
        // Without this guard, first + 1 would wrap from npos to 0 and the search would begin at
        // the front again.
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        const auto counter = Counter(line.substr(0, first));
        // In "7 ID SHA" the spaces are at 1 and 66, so the id is the 64 characters from index 2. A
        // doubled space leaves the id empty and an extra field lengthens the SHA, and the digest
        // test refuses both.
        const std::string_view key =
            second == std::string_view::npos ? "" : line.substr(first + 1, second - first - 1);
        const std::string_view sha =
            second == std::string_view::npos ? "" : line.substr(second + 1);
        if (!counter || !IsDigestText(key) || !IsDigestText(sha)) {
            Log::Warn("The release counter " + _counterFile +
                      " is not lines of \"COUNTER KEY-ID SHA-256\" (" + Engine::Quoted(text, 64) +
                      "); it starts again from the next configuration accepted, and the "
                      "package's own release is the floor until then");
            // One bad line discards the whole file, not just that line.
            return;
        }
        // Ids are looked up in lower case, so an upper-case line still finds its key.
        if (const std::string id = Lower(std::string(key)); held.count(id))
            read[id] = {*counter, Lower(std::string(sha))};
        else
            ignored.push_back(std::to_string(*counter));
    }
    _accepted = std::move(read);
    for (const std::string& counter : ignored)
        Log::Info("The release counter " + counter + " of " + _counterFile +
                  " was kept for a key that the package's release.pub no longer holds; it is "
                  "ignored, and the package's own release " +
                  std::to_string(_packaged) +
                  " is the floor with the counters of the keys it holds");
}

// Rewrites the whole file from the map, one line per key. Lines that ReadCounters ignored are not
// in the map, so they vanish from the file with the next write.
void ReleaseVerifier::WriteCounters() {
    std::string text;
    for (const auto& [key, accepted] : _accepted)
        text += std::to_string(accepted.counter) + " " + key + " " + accepted.sha256 + "\n";
    if (auto failure = Engine::WriteFileDurably(_counterFile, text))
        Log::Error("Cannot keep the release counter in " + _counterFile + ": " +
                   failure->Describe() + "; " +
                   Engine::WriteAdvice(failure->error, Engine::FolderOf(_counterFile)) +
                   " (this boot still refuses older releases)");
}

}  // namespace Downloader
