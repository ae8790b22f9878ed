#include "engine/core/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "engine/core/HexText.h"

namespace Engine {
namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Fetched once: OpenSSL 3 otherwise looks the algorithm up (under its locks) on every start of a
// digest, which a download of thousands of small files does thousands of times.
const EVP_MD* Algorithm() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md ? md : EVP_md5();
}
}  // namespace

Md5::Md5() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(Ctx(_context), Algorithm(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available from the crypto library");
}

Md5::~Md5() { EVP_MD_CTX_free(Ctx(_context)); }

void Md5::Update(std::string_view bytes) {
    EVP_DigestUpdate(Ctx(_context), bytes.data(), bytes.size());
}

std::string Md5::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(Ctx(_context), digest, &length);
    EVP_DigestInit_ex(Ctx(_context), Algorithm(), nullptr);
    return LowerHex(digest, length);
}

std::string Md5::Of(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.HexDigest();
}

}  // namespace Engine
