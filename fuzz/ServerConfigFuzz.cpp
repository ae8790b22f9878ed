// The server configuration (ServerConfig.json, local and remote copies): read as the stage reads
// it, for a remote copy its URLs checked as the stage checks them, and the release counter and
// manifest digests taken from it as the release check takes them from a signed one. A
// configuration that was read reads back the same from the text the client would write of it.
// (The release check's counter and digest members are judged as for a client that has accepted
// nothing yet.)
#include "engine/core/Json.h"
#include "fuzz/FuzzSupport.h"
#include "pipeline/AssetBundleServerConfig.h"
#include "pipeline/ReleaseVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = Fuzz::Text(data, size);
    if (auto counter = Downloader::ReleaseVerifier::ReleaseCounterOf(text))
        Fuzz::Check(*counter >= 0, "a release counter is negative");
    const Downloader::ReleaseVerifier releases("", "", "");
    if (auto refused = releases.RefusesConfiguration(text))
        Fuzz::Check(!refused->empty(), "a refused signed configuration names no reason");
    auto record = Downloader::ReadServerRecord(text);
    if (!record) {
        Fuzz::Check(!record.error().empty(), "a refused configuration names no reason");
        return 0;
    }
    if (auto problem = Downloader::RemoteUrlProblem(*record))
        Fuzz::Check(!problem->empty(), "a refused remote configuration names no reason");
    auto again = Downloader::ReadServerRecord(Engine::Json::WriteRecord(*record));
    Fuzz::Check(again && *again == *record, "a configuration changes when written and read back");
    return 0;
}
