// The readers of a publish: the files it reads whole, the ServerConfig.json template, the --sign
// key and the package's public keys.
#include <algorithm>

#include "app/PublishSteps.h"
#include "engine/core/Ed25519Keys.h"
#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/LogText.h"
#include "pipeline/AssetBundleServer.h"
#include "pipeline/ReleaseVerifier.h"

namespace App::Publishing {

using Engine::Json::Value;

// Loads the whole file into memory and throws PublishError when that fails. The readers below
// throw ArgumentError instead when the file an option names cannot be read.
std::string ReadFileBytes(const fs::path& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (!read)
        throw PublishError("cannot read " + file.string() + " (" + read.failure().Describe() +
                           "); check that it is readable");
    return std::move(read).bytes();
}

// Layers the configuration: the template or an empty object first, then the version, the resurl
// and last `signedMembers`. `resurl` is an output, assigned only once the URL has passed its
// check. StageRelease calls this again for a signed release, because the manifest digests exist
// only after the manifests are built; each call reads the template afresh.
std::string ServerConfigText(const PublishOptions& options, std::string& resurl,
                             const std::vector<std::pair<std::string, Value>>& signedMembers) {
    Value config = Value::Object();
    if (options.config) {
        Engine::FileRead read = Engine::ReadWholeFile(*options.config);
        if (!read)
            throw ArgumentError("--config " + options.config->string() + ": cannot read it (" +
                                read.failure().Describe() +
                                "); give a readable ServerConfig.json template");
        const std::string text = std::move(read).bytes();
        try {
            config = Engine::Json::Parse(text);
            // Thrown as a DecodeError so the handler below reports it like a syntax error: a
            // template of `[]` parses, yet ends in the same message.
            if (!config.IsObject()) throw Engine::Json::DecodeError("expected a JSON object");
            // The record is dropped; only the exception for a member of the wrong type matters.
            // `config` stays a generic value, so members the record does not know still reach the
            // output.
            Engine::Json::ReadRecord<Downloader::AssetBundleServer>(config);
        } catch (const Engine::Json::DecodeError& error) {
            throw PublishError(
                options.config->string() + ": not a server configuration template (" +
                error.what() +
                "); give a JSON object of string members (askAboveBytes: a whole number of bytes)");
        }
        // Readers of one name twice disagree on which counts (the client takes the first, most
        // others the last), so a signed configuration would say two things at once.
        if (auto duplicate = config.FirstDuplicateMember())
            throw PublishError(options.config->string() + ": the member " +
                               Engine::Quoted(*duplicate) +
                               " appears twice in one object, and readers differ on which one "
                               "counts; keep only one");
    }
    // A signed publish may keep these members here, since the three entries StageRelease passes in
    // `signedMembers` are set over them at the end.
    if (!options.signKey) {
        // A template copied from a signed release must not make an unsigned one look signed:
        // its counter and manifest digests belong to that release.
        using Downloader::ReleaseVerifier;
        auto& members = config.Members();
        std::erase_if(members, [](const Engine::Json::Member& member) {
            return member.name == ReleaseVerifier::CounterMember ||
                   member.name == ReleaseVerifier::ManifestDigestMember ||
                   member.name == ReleaseVerifier::ExternalManifestDigestMember;
        });
    }
    // The version comes from the options even if the template has one, while the template's resurl
    // gives way only when --resurl was given.
    config.Set("version", Value::String(options.version));
    if (options.resurl) config.Set("resurl", Value::String(*options.resurl));
    // Read back after the override, so one check covers both sources. An empty string counts as
    // missing.
    auto value = Engine::Json::MemberText(config, "resurl");
    if (!value || value->empty())
        throw PublishError(
            "the server configuration has no resurl; give --resurl URL or a "
            "\"resurl\" member in the --config template");
    auto base = BaseUrl(*value);
    // Without --resurl the value can only have come from the template, so `options.config` is set
    // when the message dereferences it.
    if (!base)
        throw PublishError((options.resurl
                                ? "--resurl \"" + *value + "\""
                                : "the resurl \"" + *value + "\" of " + options.config->string()) +
                           ": " + BaseUrlAdvice);
    resurl = *base;
    config.Set("resurl", Value::String(resurl));
    // Last, so that a counter or digest left in the template cannot outlast the ones for this
    // release.
    for (const auto& [name, member] : signedMembers) config.Set(name, member);
    return Engine::Json::Write(config);
}

// An unreadable file and a key that does not parse both end in an ArgumentError naming --sign, so
// a caller that gets a result has a parsed key.
std::shared_ptr<const Engine::Ed25519Signer> ReadSigner(const fs::path& file) {
    Engine::FileRead read = Engine::ReadWholeFile(file);
    if (!read)
        throw ArgumentError("--sign " + file.string() + ": cannot read " + file.string() + " (" +
                            read.failure().Describe() +
                            "); give the Ed25519 private key (openssl genpkey -algorithm ed25519)");
    auto signer = Engine::Ed25519Signer::FromPem(std::move(read).bytes());
    if (!signer)
        throw ArgumentError("--sign " + file.string() + ": " + signer.error() +
                            "; nothing was published");
    return *signer;
}

// Gives the signer's own public key unless --package-keys names a file. `options.signKey` must be
// set when `packageKeys` is, because the mismatch message dereferences it.
std::string ReleaseKeysText(const PublishOptions& options, const Engine::Ed25519Signer& signer) {
    if (!options.packageKeys) return signer.PublicKeyPem();
    Engine::FileRead read = Engine::ReadWholeFile(*options.packageKeys);
    if (!read)
        throw ArgumentError("--package-keys " + options.packageKeys->string() +
                            ": cannot read it (" + read.failure().Describe() +
                            "); give the public keys in PEM");
    std::string text = std::move(read).bytes();
    auto keys = Engine::Ed25519Keys::FromPem(text);
    if (!keys)
        throw ArgumentError("--package-keys " + options.packageKeys->string() + ": " +
                            keys.error() + "; give the public keys in PEM (openssl pkey -pubout)");
    // Tests membership by signing a throwaway message rather than comparing PEM text, which can
    // differ in layout for the same key. During a key change, a file with the old and new keys
    // passes with either as --sign.
    if (!keys->Verifies("probe", signer.Sign("probe")))
        throw ArgumentError("--package-keys " + options.packageKeys->string() +
                            " does not hold the public key of --sign " + options.signKey->string() +
                            ", so the package would refuse this release; add it (openssl pkey -in "
                            "KEY -pubout >> FILE)");
    // The file's text is returned unchanged; the parsed keys serve only the checks above.
    return text;
}

}  // namespace App::Publishing
