#pragma once
// The header record of every JSON POST: senders serialise it (members in this order) and pass
// the text with NetAction.OnPost; the client reads it back by field name and turns it into
// request headers. A member that is absent or JSON null keeps its default here.
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Downloader {

struct PostHeaderData {
    std::string contentType = "application/json";
    std::string platform = "3000";  // the client platform code the game server expects
    std::string version;            // resource version of the remote configuration
    std::string appid;              // product id of the remote configuration
    std::string access_token;       // the player's token; empty for the guest identity request
};

}  // namespace Downloader

template <>
struct Engine::Json::Fields<Downloader::PostHeaderData> {
    using R = Downloader::PostHeaderData;
    static constexpr auto List =
        std::make_tuple(Field("contentType", &R::contentType), Field("platform", &R::platform),
                        Field("version", &R::version), Field("appid", &R::appid),
                        Field("access_token", &R::access_token));
};
