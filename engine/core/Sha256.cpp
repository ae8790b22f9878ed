/*
 * Hashes the whole input with one OpenSSL call and returns the digest as hex text, or throws when
 * that call reports failure.
 */
#include "engine/core/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "engine/core/HexText.h"

namespace Engine {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from the crypto library");
    return LowerHex(digest, length);
}

}  // namespace Engine
