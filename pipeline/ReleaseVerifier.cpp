#include "pipeline/ReleaseVerifier.h"

#include <charconv>
#include <filesystem>

#include "boot/TimerMgr.h"
#include "engine/core/Base64.h"
#include "engine/core/DurableFile.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Sha256.h"
#include "engine/core/Threads.h"
#include "engine/io/FileFetch.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"

namespace Downloader {
namespace {

using Engine::Log;

std::shared_ptr<Engine::FileFetch> Fetch(const std::string& url) {
    return Engine::Runtime::Current().Service<Engine::FileFetcher>().Fetch(url);
}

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
    if (error) return error != std::errc::no_such_file_or_directory;
    return status.type() != std::filesystem::file_type::not_found;
}

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view Blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// A whole number of decimal digits, nothing else.
std::optional<std::int64_t> Counter(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > 18) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

ReleaseVerifier::ReleaseVerifier(std::string keyFile, std::string counterFile,
                                 std::string packagedConfig)
    : _keyFile(std::move(keyFile)),
      _counterFile(std::move(counterFile)),
      _packagedConfig(std::move(packagedConfig)) {}

std::shared_ptr<Engine::FileFetch> ReleaseVerifier::FetchSignature(const std::string& url) const {
    const bool wanted =
        _state == eState::Keys ||
        ((_state == eState::Unread || _state == eState::Reading) && SomethingAt(_keyFile));
    return wanted ? Fetch(url + ".sig") : nullptr;
}

Engine::Routine ReleaseVerifier::CheckAnswer(std::string url,
                                             std::shared_ptr<const Engine::FileFetch> answer,
                                             std::shared_ptr<Check> result,
                                             std::shared_ptr<Engine::FileFetch> signature) {
    if (_state == eState::Unread) _reading = TimerMgr::Run(ReadKeys());
    if (_state == eState::Reading) co_await _reading;
    switch (_state) {
        case eState::None:
            result->problem.clear();
            co_return;
        case eState::Broken:
            result->problem = _broken;
            co_return;
        case eState::Keys:
            break;
        default:  // the read of the keys ended unfinished: the problem stays
            co_return;
    }
    const std::string signatureUrl = url + ".sig";
    if (!signature) signature = Fetch(signatureUrl);
    co_await signature;
    result->problem = SignatureProblem(signatureUrl, answer->Text(), *signature);
    signature->Release();
    if (auto expected = _expected.find(url); result->problem.empty() && expected != _expected.end())
        if (Engine::Sha256Hex(answer->Text()) != expected->second)
            result->problem =
                "it is not the manifest that the signed configuration names (its SHA-256 "
                "differs): a manifest of another release is not used";
    if (result->problem.empty()) Log::Info("Release signature verified: " + url);
}

Engine::Routine ReleaseVerifier::ReadKeys() {
    _state = eState::Reading;
    if (!SomethingAt(_keyFile)) {
        _state = eState::None;
        Log::Info(
            "Releases are not verified: the package has no release.pub, so the server's "
            "configuration and manifests are used unchecked (hotboot publish --sign KEY "
            "--package P puts the key there)");
        co_return;
    }
    auto fetch = Fetch(_keyFile);
    co_await fetch;
    auto keys = Engine::Ed25519Keys::FromPem(fetch->Text());
    fetch->Release();
    if (!keys) {
        _state = eState::Broken;
        _broken = "the package's release key file " + _keyFile + " cannot be used (" +
                  keys.error() +
                  "), so no release can be verified; ship the release.pub that hotboot publish "
                  "--sign writes";
        co_return;
    }
    _keys = std::move(*keys);
    if (IsFile(_counterFile)) {
        auto counter = Fetch(Path::FileUrl(_counterFile));
        co_await counter;
        if (auto value = Counter(Trimmed(counter->Text()))) {
            _highest = *value;
        } else {
            Log::Error("The release counter " + _counterFile + " is not a whole number (" +
                       Engine::Quoted(counter->Text(), 64) +
                       "); it starts again from the next configuration accepted");
        }
        counter->Release();
    }
    // The release the package shipped with: nothing older is taken, even on the first boot.
    if (IsFile(_packagedConfig)) {
        auto packaged = Fetch(_packagedConfig);
        co_await packaged;
        if (auto counter = ReleaseCounterOf(packaged->Text())) _packaged = *counter;
        packaged->Release();
    }
    _state = eState::Keys;
    Log::Info("Releases are verified against " + std::to_string(_keys->size()) +
              (_keys->size() == 1 ? " key" : " keys") + " of " + _keyFile +
              "; highest release accepted so far: " + std::to_string(_highest) +
              ", the package's own: " + std::to_string(_packaged));
}

std::string ReleaseVerifier::SignatureProblem(const std::string& signatureUrl,
                                              const std::string& text,
                                              const Engine::FileFetch& signature) const {
    if (std::string problem = RemoteReadProblem(signature); !problem.empty())
        return "its signature " + signatureUrl + " could not be read (" + problem +
               "); this package accepts only signed releases, so publish with hotboot publish "
               "--sign";
    const std::string& answer = signature.Text();
    std::optional<std::string> bytes;
    if (answer.size() <= MaxSignatureText) bytes = Engine::Base64Decode(Trimmed(answer));
    if (!bytes || bytes->size() != Engine::Ed25519Keys::SignatureBytes)
        return "its signature " + signatureUrl +
               " is not the base64 text of a 64-byte Ed25519 signature; publish it again with "
               "hotboot publish --sign";
    if (!_keys->Verifies(text, *bytes))
        return "its signature " + signatureUrl +
               " does not match it under any key of the package's release.pub (the file was "
               "changed after it was signed, or signed with another key)";
    return {};
}

Engine::ParseResult<std::int64_t> ReleaseVerifier::ReleaseCounterOf(const std::string& configText) {
    try {
        const Engine::Json::Value root = Engine::Json::Parse(configText);
        const Engine::Json::Value* member = root.IsObject() ? root.Find(CounterMember) : nullptr;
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

std::optional<std::string> ReleaseVerifier::RefusesCounter(std::int64_t counter) const {
    if (counter >= _highest && counter >= _packaged) return std::nullopt;
    if (counter < _highest)
        return "its " + std::string(CounterMember) + " " + std::to_string(counter) +
               " is older than release " + std::to_string(_highest) +
               ", which this client has already accepted: an older release handed back is not "
               "used";
    return "its " + std::string(CounterMember) + " " + std::to_string(counter) +
           " is older than release " + std::to_string(_packaged) +
           ", which this package shipped with: an older release handed back is not used";
}

void ReleaseVerifier::ExpectManifests(const std::string& configText, const std::string& manifestUrl,
                                      const std::string& externalUrl) {
    _expected.clear();
    try {
        const Engine::Json::Value root = Engine::Json::Parse(configText);
        for (auto [member, url] : {std::pair{ManifestDigestMember, &manifestUrl},
                                   std::pair{ExternalManifestDigestMember, &externalUrl}})
            if (auto digest = Engine::Json::MemberText(root, member)) _expected[*url] = *digest;
    } catch (const Engine::Json::DecodeError&) {
        // An accepted configuration has been decoded already.
    }
}

void ReleaseVerifier::KeepCounter(std::int64_t counter) {
    ENGINE_CHECK_MAIN_THREAD();
    if (counter <= _highest) return;
    _highest = counter;
    if (auto failure = Engine::WriteFileDurably(_counterFile, std::to_string(counter) + "\n"))
        Log::Error("Cannot keep the release counter in " + _counterFile + ": " +
                   failure->Describe() + "; " +
                   Engine::WriteAdvice(failure->error, Engine::FolderOf(_counterFile)) +
                   " (this boot still refuses older releases)");
}

}  // namespace Downloader
