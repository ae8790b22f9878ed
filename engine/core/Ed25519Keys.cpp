/*
 * Reads PEM text into a set of Ed25519 public keys and checks detached signatures against them
 * through OpenSSL. FromPem walks the text block by block and returns either all the keys or a
 * failure for the first fault it meets, never a partial set. Each key is stored with its id,
 * computed once at load, and VerifyingKey tries the keys in the order they were read. OpenSSL
 * queues its errors per thread, so FromPem empties that queue first and CryptoErrorText drains it
 * into the failure messages.
 */
#include "engine/core/Ed25519Keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>

#include "engine/core/Sha256.h"

namespace Engine {

// Owns the OpenSSL key and frees it when the last shared pointer to it goes; a copy would free the
// same key twice, so copying is deleted.
struct Ed25519Keys::Key {
    explicit Key(EVP_PKEY* owned) : key(owned) {}
    ~Key() { EVP_PKEY_free(key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    EVP_PKEY* key;
    std::string id;  // SHA-256 of the raw public bytes
};

std::string CryptoErrorText() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "no detail" : text;
}

namespace {
bool IsBlank(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char can hold, hence the
    // unsigned type.
    for (unsigned char c : text)
        if (!std::isspace(c)) return false;
    return true;
}
}  // namespace

ParseResult<Ed25519Keys> Ed25519Keys::FromPem(std::string_view pem) {
    static constexpr std::string_view Begin = "-----BEGIN PUBLIC KEY-----";
    static constexpr std::string_view End = "-----END PUBLIC KEY-----";
    // Errors left by earlier calls on this thread would otherwise show up in the messages below.
    ERR_clear_error();
    Ed25519Keys keys;
    size_t at = 0;
    for (;;) {
        const size_t begin = pem.find(Begin, at);
        if (begin == std::string_view::npos) {
            if (!IsBlank(pem.substr(at)))
                return ParseFailure{"it holds text that is not a PUBLIC KEY block"};
            break;
        }
        if (!IsBlank(pem.substr(at, begin - at)))
            return ParseFailure{"it holds text that is not a PUBLIC KEY block"};
        const size_t end = pem.find(End, begin);
        if (end == std::string_view::npos)
            return ParseFailure{"key " + std::to_string(keys.size() + 1) + " has no END line"};
        const std::string_view block = pem.substr(begin, end + End.size() - begin);
        // The BIO reads the block in place, without a copy, and is needed for this one call only.
        // BIO_free accepts null.
        BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
        EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        if (!key)
            return ParseFailure{"key " + std::to_string(keys.size() + 1) + " does not decode (" +
                                CryptoErrorText() + ")"};
        // Takes ownership before the checks that follow, so that each early return frees the key.
        auto owned = std::make_shared<Key>(key);
        if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519)
            return ParseFailure{"key " + std::to_string(keys.size() + 1) +
                                " is not an Ed25519 key"};
        unsigned char raw[32];
        size_t rawSize = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key, raw, &rawSize) != 1 || rawSize != sizeof raw)
            return ParseFailure{"key " + std::to_string(keys.size() + 1) +
                                " has no 32-byte public key (" + CryptoErrorText() + ")"};
        owned->id = Sha256Hex(std::string_view(reinterpret_cast<const char*>(raw), rawSize));
        keys._keys.push_back(std::move(owned));
        // The next search starts right after this END line, so text between two blocks reaches the
        // blank check.
        at = end + End.size();
    }
    if (keys._keys.empty()) return ParseFailure{"it holds no PUBLIC KEY block"};
    return keys;
}

bool Ed25519Keys::Verifies(std::string_view message, std::string_view signature) const {
    return VerifyingKey(message, signature).has_value();
}

// Throws std::out_of_range when index is not below size().
const std::string& Ed25519Keys::KeyId(size_t index) const { return _keys.at(index)->id; }

std::optional<size_t> Ed25519Keys::VerifyingKey(std::string_view message,
                                                std::string_view signature) const {
    // A signature of another length cannot match, so no key is tried.
    if (signature.size() != SignatureBytes) return std::nullopt;
    for (size_t index = 0; index < _keys.size(); ++index) {
        const auto& key = _keys[index];
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context) return std::nullopt;
        // Ed25519 hashes the message itself: no digest is named, and the message goes in whole.
        const bool good =
            EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key->key) == 1 &&
            EVP_DigestVerify(
                context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
        EVP_MD_CTX_free(context);
        if (good) return index;
    }
    ERR_clear_error();  // a key that does not verify leaves an error behind
    return std::nullopt;
}

}  // namespace Engine
