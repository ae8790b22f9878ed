#include "engine/authoring/Ed25519Signer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <stdexcept>

#include "engine/core/Ed25519Keys.h"

namespace Engine {
namespace {
EVP_PKEY* Key(void* p) { return static_cast<EVP_PKEY*>(p); }

// A callback for an encrypted key's pass phrase that gives none: publishing runs unattended,
// so an encrypted key fails to read instead of waiting for a terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }
}  // namespace

ParseResult<std::shared_ptr<const Ed25519Signer>> Ed25519Signer::FromPem(std::string_view pem) {
    static constexpr std::string_view Begin = "-----BEGIN PRIVATE KEY-----";
    ERR_clear_error();
    if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos)
        return ParseFailure{
            "the key is encrypted; give an unencrypted key (openssl pkey -in KEY "
            "-out PLAIN) and keep that file private"};
    const size_t first = pem.find(Begin);
    if (first == std::string_view::npos)
        return ParseFailure{
            "it holds no PRIVATE KEY block; make one with openssl genpkey "
            "-algorithm ed25519 -out KEY"};
    if (pem.find(Begin, first + Begin.size()) != std::string_view::npos)
        return ParseFailure{"it holds more than one private key; give one"};
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return ParseFailure{"the private key does not decode (" + CryptoErrorText() + ")"};
    std::shared_ptr<const Ed25519Signer> signer(new Ed25519Signer(key));
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519)
        return ParseFailure{
            "it is not an Ed25519 key; make one with openssl genpkey -algorithm "
            "ed25519 -out KEY"};
    return signer;
}

Ed25519Signer::~Ed25519Signer() { EVP_PKEY_free(Key(_key)); }

std::string Ed25519Signer::Sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(Ed25519Keys::SignatureBytes, '\0');
    size_t length = signature.size();
    const bool good =
        context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, Key(_key)) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1 &&
        length == Ed25519Keys::SignatureBytes;
    EVP_MD_CTX_free(context);
    if (!good) throw std::runtime_error("cannot sign: " + CryptoErrorText());
    return signature;
}

std::string Ed25519Signer::PublicKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_PUBKEY(bio, Key(_key)) != 1) {
        BIO_free(bio);
        throw std::runtime_error("cannot write the public key: " + CryptoErrorText());
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace Engine
