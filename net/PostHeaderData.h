#pragma once
// The header record of every JSON POST: senders serialise it (members in this order) and pass
// the text with NetAction.OnPost; the client reads it back by field name and turns it into
// request headers. A member that is absent or JSON null keeps its default here.
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Downloader {

// The fields: net/PostHeaderData.def.
struct PostHeaderData {
#define JSON_RECORD_ROWS "net/PostHeaderData.def"
#include "engine/core/JsonRecordMembers.inl"
};

}  // namespace Downloader

template <>
struct Engine::Json::Fields<Downloader::PostHeaderData> {
    using R = Downloader::PostHeaderData;
#define JSON_RECORD_ROWS "net/PostHeaderData.def"
#include "engine/core/JsonRecordFields.inl"
};
