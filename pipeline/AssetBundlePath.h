#pragma once
// One download: where to fetch a file and where to store it, and — for archives that the
// manifest lists — the digest the stored file must have.
#include <optional>
#include <string>

namespace Downloader {

struct AssetBundlePath {
    std::string strWebPath;    // absolute URL
    std::string strLocalPath;  // absolute path; its folder must exist
    // The MD5 digest from the remote manifest. Companions and the archive-set file have none
    // and rely on the HTTP status alone.
    std::optional<std::string> expectedMd5{};
};

}  // namespace Downloader
