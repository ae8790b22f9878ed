#pragma once
// An Ed25519 private key, read from PEM as `openssl genpkey -algorithm ed25519` writes it
// ("-----BEGIN PRIVATE KEY-----", unencrypted), that signs a release's files; for `hotboot
// publish` only (the client checks with engine/core/Ed25519Keys.h). Ed25519 signatures are
// deterministic: the same key and bytes give the same signature. Immutable once read; any
// thread. Not copyable: the key stays in one place.
//
//   auto signer = Engine::Ed25519Signer::FromPem(pemText);
//   if (!signer) return Refuse(signer.error());
//   std::string signature = signer->Sign(fileBytes);   // 64 raw bytes
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/ParseResult.h"

namespace Engine {

class Ed25519Signer {
public:
    // Refused (with the reason) unless `pem` is exactly one unencrypted Ed25519 private key.
    static ParseResult<std::shared_ptr<const Ed25519Signer>> FromPem(std::string_view pem);
    ~Ed25519Signer();
    Ed25519Signer(const Ed25519Signer&) = delete;
    Ed25519Signer& operator=(const Ed25519Signer&) = delete;

    // The signature of exactly `message`: Ed25519Keys::SignatureBytes raw bytes. Throws
    // std::runtime_error when the crypto library fails (it does not for a key it has read).
    std::string Sign(std::string_view message) const;

    // The matching public key as one PUBLIC KEY block of PEM, ending in a line break.
    std::string PublicKeyPem() const;

private:
    explicit Ed25519Signer(void* key) : _key(key) {}
    void* _key;  // EVP_PKEY*
};

}  // namespace Engine
