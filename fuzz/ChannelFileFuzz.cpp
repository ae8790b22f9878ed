// The packaged channel file (cdn_config.json): read as the server configuration stage reads it.
#include "fuzz/FuzzSupport.h"
#include "pipeline/AssetBundleServerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = Downloader::ReadChannelFile(Fuzz::Text(data, size));
    if (!file) Fuzz::Check(!file.error().empty(), "a refused channel file names no reason");
    return 0;
}
