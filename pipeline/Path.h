#pragma once
// Every local path and remote URL of the resource pipeline, in one scheme.
//
// W is the writable data folder and P the packaged one, both as the platform reports them
// (absolute, no trailing separator). The local paths are computed once, when the Path is
// made. The remote URLs are computed at every call from the configuration base and from the
// remote server configuration (RemoteAssetBundleConfig), joined with "/" after resurl and after
// version and never normalised: a base with a trailing slash gives a double slash. The version
// and an archive name are each one path segment, percent-encoded (Engine::EscapeUrlSegment):
// "?", "#", "/" or "%2e%2e%2f" in them reach the server as part of the name, never as a query,
// a fragment or another folder. The bases themselves are checked when the configuration is
// read (http or https only).
//
//   W/AssetBundles/<name>       local archives        (strLocalAssetBundlePath + "/" + name)
//   W/MD5/MD5Diff.json          local manifest        (strLocalMD5Path)
//   W/MD5/ExternalMD5Diff.json  local external one    (strLocalExternalMD5Path)
//   W/ServerConfig.json         local configuration   (strLocalServerPath)
//   W/ReleaseCounter            highest release accepted (strLocalReleaseCounterPath)
//   P/cdn_config.json           packaged channel file (strLocalCdnPath)
//   P/release.pub               release keys          (strLocalReleaseKeyPath)
//   <base>/ServerConfig.json                          (strRemoteServerPath)
//   <resurl>/<version>/MD5/MD5Diff.json               (strRemoteMD5Path)
//   <resurl>/<version>/MD5/ExternalMD5Diff.json       (strRemoteExternalMD5Path)
//   <resurl>/<version>/AssetBundles/<name>[.manifest] (RemoteAssetBundleUrl)
//
// A file in W is fetched at "file://" + its absolute path; a file in P at its path as is.
// Main thread only.
#include <optional>
#include <string>

#include "pipeline/AssetBundleServer.h"

#ifndef HOTBOOT_CONFIG_HOST
#define HOTBOOT_CONFIG_HOST "127.0.0.1:8000"
#endif

namespace Downloader {

class Path {
public:
    // The configuration base of this build: "http://" + the configured host + "/tovan/online_3".
    static constexpr const char* DefaultServerConfigPath =
        "http://" HOTBOOT_CONFIG_HOST "/tovan/online_3";

    Path();

    // The remote configuration as last read; empty until the first successful remote read.
    std::optional<AssetBundleServer> RemoteAssetBundleConfig;

    std::string strLocalAssetBundlePath;
    std::string strLocalMD5Path;
    std::string strLocalExternalMD5Path;
    std::string strLocalServerPath;
    std::string strLocalCdnPath;
    std::string strLocalReleaseKeyPath;
    std::string strLocalReleaseCounterPath;

    // Replaces the configuration base when `str` is neither null nor empty.
    void SetStrServerConfigPath(const std::optional<std::string>& str);

    const std::string& GetStrServerConfigPath() const { return strServerConfigPath; }
    std::string strRemoteServerPath() const;
    // The next three need RemoteAssetBundleConfig; without it the configuration parts join as
    // empty text.
    std::string strRemoteMD5Path() const;
    std::string strRemoteExternalMD5Path() const;
    std::string RemoteAssetBundleUrl(const std::string& name) const;

    // "file://" + path: the fetch URL of a file in W.
    static std::string FileUrl(const std::string& path) { return "file://" + path; }

private:
    std::string RemoteVersionBase() const;

    std::string strServerConfigPath = DefaultServerConfigPath;
};

}  // namespace Downloader
