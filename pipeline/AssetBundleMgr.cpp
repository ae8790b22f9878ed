#include "pipeline/AssetBundleMgr.h"

namespace Downloader {

AssetBundleMgr& AssetBundleMgr::Instance() {
    if (!_instance) _instance = std::make_unique<AssetBundleMgr>();
    return *_instance;
}

void AssetBundleMgr::DestroyInstance() { _instance.reset(); }

void AssetBundleMgr::Initial() {
    _path = std::make_unique<Path>();
    _serverConfig = std::make_unique<AssetBundleServerConfig>();
    _md5Config = std::make_unique<AssetBundleMD5>();
}

}  // namespace Downloader
