#include "pipeline/Path.h"

#include "engine/core/Threads.h"
#include "engine/core/WebUrl.h"
#include "engine/runtime/Runtime.h"

namespace Downloader {

Path::Path() {
    ENGINE_CHECK_MAIN_THREAD();
    const Engine::Platform& platform = Engine::Runtime::Current().platform();
    const std::string& w = platform.DataPath();
    strLocalAssetBundlePath = w + "/AssetBundles";
    strLocalMD5Path = w + "/MD5/MD5Diff.json";
    strLocalExternalMD5Path = w + "/MD5/ExternalMD5Diff.json";
    strLocalServerPath = w + "/ServerConfig.json";
    strLocalCdnPath = platform.PackagePath() + "/cdn_config.json";
    strLocalReleaseKeyPath = platform.PackagePath() + "/release.pub";
    strLocalReleaseCounterPath = w + "/ReleaseCounter";
}

void Path::SetStrServerConfigPath(const std::optional<std::string>& str) {
    ENGINE_CHECK_MAIN_THREAD();
    if (str && !str->empty()) strServerConfigPath = *str;
}

std::string Path::strRemoteServerPath() const { return strServerConfigPath + "/ServerConfig.json"; }

std::string Path::RemoteVersionBase() const {
    static const AssetBundleServer none;
    const AssetBundleServer& r = RemoteAssetBundleConfig ? *RemoteAssetBundleConfig : none;
    return TextOf(r.resurl) + "/" + Engine::EscapeUrlSegment(TextOf(r.version));
}

std::string Path::strRemoteMD5Path() const { return RemoteVersionBase() + "/MD5/MD5Diff.json"; }

std::string Path::strRemoteExternalMD5Path() const {
    return RemoteVersionBase() + "/MD5/ExternalMD5Diff.json";
}

std::string Path::RemoteAssetBundleUrl(const std::string& name) const {
    return RemoteVersionBase() + "/AssetBundles/" + Engine::EscapeUrlSegment(name);
}

}  // namespace Downloader
