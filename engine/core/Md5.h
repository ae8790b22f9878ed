#pragma once
// Incremental MD5, for checking downloaded content against the digests of its manifest (and for
// writing those digests). Not for security: MD5 here only detects corrupt or mixed-up content.
//
//   Engine::Md5 md5;
//   md5.Update(fragment);            // as the bytes arrive
//   if (md5.HexDigest() != expected) ...
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(std::string_view bytes);
    // The digest of everything so far as 32 lower-case hex digits; starts a new digest after.
    std::string HexDigest();

    static std::string Of(std::string_view bytes);

private:
    void* _context;  // EVP_MD_CTX*
};

}  // namespace Engine
