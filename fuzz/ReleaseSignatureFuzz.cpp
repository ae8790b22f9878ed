// The signature answer beside a signed file ("<url>.sig"), decoded as the release check decodes
// it (strict base64) and, when it is 64 bytes, verified over a configuration's signed message
// against a package's two keys, as the check verifies it. A text that decodes is the one text of
// its bytes (Base64Encode gives it back), and only the one signature the key made is good.
#include <string>

#include "engine/core/Base64.h"
#include "engine/core/Ed25519Keys.h"
#include "fuzz/FuzzSupport.h"
#include "pipeline/ReleaseVerifier.h"
#include "tests/support/ReleaseKeys.h"

namespace {

// The configuration whose signed message the seed's signature was made over with key A.
constexpr std::string_view Signed = R"({"version":"v1","resurl":"http://127.0.0.1:8000"})";
constexpr std::string_view GoodSignature =
    "O+DeN5p0auzBG58YRsexLNSEn1GDNLJgtUqJlLITada6uo1lZSmA73fPt3N7w+9uP42bhDn6owBnZKltZyuAAg==";

const Engine::Ed25519Keys& Keys() {
    static const Engine::Ed25519Keys keys = [] {
        auto read =
            Engine::Ed25519Keys::FromPem(std::string(Testing::KeyBPublic) + Testing::KeyAPublic);
        if (!read) Fuzz::Broken("the fixed keys do not read: " + read.error());
        return *read;
    }();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = Fuzz::Text(data, size);
    const auto bytes = Engine::Base64Decode(text);
    if (!bytes) return 0;
    Fuzz::Check(Engine::Base64Encode(*bytes) == text, "two base64 texts decode to the same bytes");
    if (bytes->size() != Engine::Ed25519Keys::SignatureBytes) return 0;
    using Downloader::ReleaseVerifier;
    using File = ReleaseVerifier::eReleaseFile;
    if (Keys().Verifies(ReleaseVerifier::SignedMessage(File::ServerConfig, Signed), *bytes))
        Fuzz::Check(text == GoodSignature, "a signature the key did not make verifies");
    return 0;
}
