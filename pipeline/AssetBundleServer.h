#pragma once
// The server configuration record: the content of ServerConfig.json (packaged, local and
// remote copies share the format). One JSON object whose members are the design's thirteen keys,
// each a JSON string, and our own askAboveBytes, a whole number of bytes; an absent key leaves
// its field null, which joins into URLs as empty text; members with other names are ignored. A
// member of another kind than its field's makes the whole file unreadable (a decoding error),
// never a partly filled record.
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Downloader {

// The fields: pipeline/AssetBundleServer.def.
struct AssetBundleServer {
#define JSON_RECORD_ROWS "pipeline/AssetBundleServer.def"
#include "engine/core/JsonRecordMembers.inl"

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
#define JSON_RECORD_ROWS "pipeline/AssetBundleServer.def"
#include "engine/core/JsonRecordFields.inl"
};
