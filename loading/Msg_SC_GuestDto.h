#pragma once
// The reply record of the guest identity request: the `data` object of the game server's reply
// ({"code":200,"data":{"fid":"..."}}), read by member name; other members are ignored. The
// loading screen keeps the `data` object's text in the preference store and reads it back with
// this record on every later start.
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/Json.h"

namespace Downloader {

struct Msg_SC_GuestDto {
    std::optional<std::string> fid;  // null when the server sent none
};

}  // namespace Downloader

template <>
struct Engine::Json::Fields<Downloader::Msg_SC_GuestDto> {
    using R = Downloader::Msg_SC_GuestDto;
    static constexpr auto List = std::make_tuple(Field("fid", &R::fid));
};
