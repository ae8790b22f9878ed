// Signing a release: the release counter it takes (from the configuration it replaces, once that
// verifies under the --sign key, or from the time) and the signatures beside its files.
#include <chrono>

#include "app/PublishSteps.h"
#include "engine/core/Base64.h"
#include "engine/core/Ed25519Keys.h"
#include "engine/core/FileRead.h"
#include "pipeline/ReleaseVerifier.h"

namespace App::Publishing {

namespace {

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What OUT's configuration gives the next release counter: the counter of a configuration that
// the signing key verifies, none for a first signed publish, or why its counter is not taken.
struct ReplacedCounter {
    std::optional<std::int64_t> counter;
    std::string unverified;
};

ReplacedCounter CounterOfReplaced(const fs::path& config, const Engine::Ed25519Signer& signer) {
    using Downloader::ReleaseVerifier;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(config, ec))) return {};
    const std::string bytes = ReadFileBytes(config);
    const auto counter = ReleaseVerifier::ReleaseCounterOf(bytes);
    const fs::path signatureFile = Engine::WithSuffix(config, ".sig");
    if (!fs::exists(fs::symlink_status(signatureFile, ec))) {
        // An unsigned release (it has no counter either): this is the first signed one.
        if (counter && *counter == 0) return {};
        return {std::nullopt, "it has a releaseCounter but no signature " + signatureFile.string() +
                                  " beside it"};
    }
    const auto signature = ReleaseVerifier::SignatureOf(ReadFileBytes(signatureFile));
    auto keys = Engine::Ed25519Keys::FromPem(signer.PublicKeyPem());
    if (!keys)
        throw PublishError("the public half of the --sign key does not read back (" + keys.error() +
                           "); make the key again with openssl genpkey");
    if (!signature || !keys->Verifies(ReleaseVerifier::SignedMessage(
                                          ReleaseVerifier::eReleaseFile::ServerConfig, bytes),
                                      *signature))
        return {std::nullopt,
                "its signature " + signatureFile.string() +
                    " does not verify under the --sign key (the file was changed after it was "
                    "signed, it was signed with another key, or in the form from before " +
                    std::string(ReleaseVerifier::SignatureForm) + ")"};
    if (!counter) return {std::nullopt, counter.error()};
    return {*counter, ""};
}

// The release counter to sign: --release-counter, or one more than the counter of the verified
// configuration it replaces, or the current time for a first signed publish; never more than
// MaxCounterLeadSeconds ahead of the time.
std::int64_t ReleaseCounterToSign(const PublishOptions& options,
                                  const Engine::Ed25519Signer& signer) {
    const fs::path config = options.out / "ServerConfig.json";
    const std::int64_t now = NowSeconds();
    const std::int64_t highest = now + MaxCounterLeadSeconds;
    const std::string limit = "at most " + std::to_string(highest) +
                              ", the current Unix time in seconds plus a day (counters count "
                              "from the time)";
    const ReplacedCounter replaced = CounterOfReplaced(config, signer);
    if (options.releaseCounter) {
        const std::int64_t wanted = *options.releaseCounter;
        if (wanted > highest)
            throw CounterError("--release-counter " + std::to_string(wanted) +
                               " is too high: a client that accepted it would refuse every "
                               "later release under this key; give " +
                               limit);
        if (replaced.counter && wanted <= *replaced.counter)
            throw CounterError("--release-counter " + std::to_string(wanted) +
                               " is not above the releaseCounter " +
                               std::to_string(*replaced.counter) + " of " + config.string() +
                               ", which this key signed: clients that accepted it refuse this "
                               "release; give a higher one, " +
                               limit);
        return wanted;
    }
    if (!replaced.unverified.empty())
        throw CounterError(config.string() + ": " + replaced.unverified +
                           ", so its releaseCounter is not taken (an unsigned edit would be "
                           "signed); give --release-counter N, N above the counter of the "
                           "last release you published with this key and " +
                           limit + "; see docs/SignedReleases.md");
    if (!replaced.counter || *replaced.counter == 0) return now;
    if (*replaced.counter >= highest)
        throw CounterError(
            "the releaseCounter " + std::to_string(*replaced.counter) + " of " + config.string() +
            " is more than a day ahead of the time, and one more would lock clients out of "
            "every later release under this key; give --release-counter N, " +
            limit +
            " (clients that accepted that counter take releases of this key no more: ship a "
            "package with a new key, docs/SignedReleases.md \"Changing the key\")");
    return *replaced.counter + 1;
}

// Writes "<file>.sig" beside `file`: the base64 text of the signature over `file`'s role in the
// release and its exact bytes (ReleaseVerifier::SignedMessage).
void WriteSignature(const fs::path& file, Downloader::ReleaseVerifier::eReleaseFile role,
                    const std::string& bytes, const Engine::Ed25519Signer& signer) {
    WriteFileBytes(
        Engine::WithSuffix(file, ".sig"),
        Engine::Base64Encode(signer.Sign(Downloader::ReleaseVerifier::SignedMessage(role, bytes))) +
            "\n");
}

}  // namespace

ReleaseSigning PrepareSigning(const PublishOptions& options) {
    ReleaseSigning signing;
    if (options.signKey) {
        signing.signer = ReadSigner(*options.signKey);
        if (options.package) signing.releaseKeys = ReleaseKeysText(options, *signing.signer);
        signing.counter = ReleaseCounterToSign(options, *signing.signer);
    }
    return signing;
}

void SignRelease(const fs::path& stage, const fs::path& version, const StagedRelease& staged,
                 const Engine::Ed25519Signer& signer) {
    using File = Downloader::ReleaseVerifier::eReleaseFile;
    WriteSignature(stage / version / "MD5" / "MD5Diff.json", File::Manifest, staged.manifest,
                   signer);
    WriteSignature(stage / version / "MD5" / "ExternalMD5Diff.json", File::ExternalManifest,
                   staged.externalManifest, signer);
    WriteSignature(stage / "ServerConfig.json", File::ServerConfig, staged.serverConfig, signer);
}

}  // namespace App::Publishing
