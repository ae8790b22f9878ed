// The package's release.pub (Ed25519 public keys in PEM), read as the release check reads it.
// Keys that read verify nothing that no key made.
#include <string>

#include "engine/core/Ed25519Keys.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto keys = Engine::Ed25519Keys::FromPem(Fuzz::Text(data, size));
    if (!keys) {
        Fuzz::Check(!keys.error().empty(), "a refused release.pub names no reason");
        return 0;
    }
    Fuzz::Check(keys->size() > 0, "a release.pub that reads holds no key");
    Fuzz::Check(!keys->Verifies("release", std::string(Engine::Ed25519Keys::SignatureBytes, '\0')),
                "a signature of zeros verifies");
    return 0;
}
