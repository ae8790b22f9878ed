#pragma once
// The server configuration record: the content of ServerConfig.json (packaged, local and
// remote copies share the format). One JSON object whose members are these thirteen keys, each
// a JSON string; an absent key leaves its field null, which joins into URLs as empty text;
// members with other names are ignored. A member that is not a string makes the whole file
// unreadable (a decoding error), never a partly filled record.
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Downloader {

struct AssetBundleServer {
    std::optional<std::string> version;  // resource version: the URL segment after resurl
    std::optional<std::string> resurl;   // content base URL, no trailing slash
    std::optional<std::string> config;
    std::optional<std::string> serverUrl;  // game server API base, with its trailing slash
    std::optional<std::string> productId;
    std::optional<std::string> packageNames;
    std::optional<std::string> homePage;
    std::optional<std::string> lottery;
    std::optional<std::string> personalCore;
    std::optional<std::string> updateList;     // comma-separated package builds that must update
    std::optional<std::string> updateUrl;      // base URL of new packages
    std::optional<std::string> updateExplain;  // text of the forced-update dialog
    std::optional<std::string> extend;

    friend bool operator==(const AssetBundleServer&, const AssetBundleServer&) = default;
};

// A null field as the text it joins into URLs with: empty.
inline const std::string& TextOf(const std::optional<std::string>& field) {
    static const std::string empty;
    return field ? *field : empty;
}

}  // namespace Downloader

template <>
struct Engine::Json::Fields<Downloader::AssetBundleServer> {
    using R = Downloader::AssetBundleServer;
    static constexpr auto List = std::make_tuple(
        Field("version", &R::version), Field("resurl", &R::resurl), Field("config", &R::config),
        Field("serverUrl", &R::serverUrl), Field("productId", &R::productId),
        Field("packageNames", &R::packageNames), Field("homePage", &R::homePage),
        Field("lottery", &R::lottery), Field("personalCore", &R::personalCore),
        Field("updateList", &R::updateList), Field("updateUrl", &R::updateUrl),
        Field("updateExplain", &R::updateExplain), Field("extend", &R::extend));
};
