#pragma once
// A set of Ed25519 public keys, read from PEM ("-----BEGIN PUBLIC KEY-----" blocks, as
// `openssl pkey -pubout` writes them), and the check of a detached signature against them: a
// signature is good when any key of the set verifies it, so a release signed with either of two
// keys is accepted while the signing key changes. Not a key store and not a signer (that is the
// publisher's, engine/authoring/Ed25519Signer.h). Built on libcrypto's EVP_DigestVerify.
// Immutable once read, so any thread may check; copies share the keys.
//
//   auto keys = Engine::Ed25519Keys::FromPem(pemText);
//   if (!keys) Log::Error("release.pub: " + keys.error());
//   bool good = keys->Verifies(fileBytes, signatureBytes);   // 64 raw bytes
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ParseResult.h"

namespace Engine {

class Ed25519Keys {
public:
    // The size of a signature, in bytes.
    static constexpr size_t SignatureBytes = 64;

    // Every PUBLIC KEY block of `pem`, in order; refused (with the reason) when it holds none,
    // when a block does not decode, when a key is not an Ed25519 key, or when something else
    // than whitespace stands outside the blocks.
    static ParseResult<Ed25519Keys> FromPem(std::string_view pem);

    // True when one of the keys verifies `signature` over exactly `message`.
    bool Verifies(std::string_view message, std::string_view signature) const;
    // The index of the first key that verifies `signature` over exactly `message`, or nothing.
    std::optional<size_t> VerifyingKey(std::string_view message, std::string_view signature) const;
    // The name of key `index`: the SHA-256 (lower-case hex) of its 32 raw public bytes, the same
    // for every PEM text of that key.
    const std::string& KeyId(size_t index) const;

    size_t size() const { return _keys.size(); }

private:
    struct Key;
    std::vector<std::shared_ptr<const Key>> _keys;
};

// The text of the crypto library's most recent errors on this thread (and clears them), for a
// message; "no detail" when there are none.
std::string CryptoErrorText();

}  // namespace Engine
