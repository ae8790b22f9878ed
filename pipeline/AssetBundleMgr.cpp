#include "pipeline/AssetBundleMgr.h"

namespace Downloader {

AssetBundleMgr& AssetBundleMgr::Instance() {
    if (!_instance) _instance = new AssetBundleMgr();
    return *_instance;
}

void AssetBundleMgr::DestroyInstance() {
    delete _instance;
    _instance = nullptr;
}

void AssetBundleMgr::Initial() {
    _path = std::make_unique<Path>();
    _localCopy = std::make_unique<AssetBundleCopyLocal>();
    _serverConfig = std::make_unique<AssetBundleServerConfig>();
    _md5Config = std::make_unique<AssetBundleMD5>();
    _downLoad = std::make_unique<AssetBundleDownLoad>();
}

}  // namespace Downloader
