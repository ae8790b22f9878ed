#pragma once
// The guest identity's texts from outside, read without acting on them: the game server's reply
// to the guest identity request, and the `data` object of a successful one, which is kept in the
// preference store and read back at every later start. GuestIdentity decides what each kind
// means for its state (GuestIdentity::OnReply). Pure functions; any thread.
//
//   GuestReply reply = ReadGuestReply(R"({"code":200,"data":{"fid":"f-1"}})");
//   // reply.kind == GuestReply::Kind::Success, reply.dataText == R"({"fid":"f-1"})"
#include <cstddef>
#include <string>

#include "engine/core/ParseResult.h"
#include "loading/Msg_SC_GuestDto.h"

namespace Downloader {

struct GuestReply {
    enum class Kind {
        Nothing,  // an empty text or JSON null: no reply at all
        NotJson,  // `problem` holds the parser's error
        BadCode,  // its code is not a JSON integer of 32 bits written without fraction or exponent
        NoData,   // code 200 without a data member
        Success,  // code 200 with data: `dataText` is the data's compact text ("" for null)
        Failure,  // any other reply: another code, no code, not an object
    };
    Kind kind = Kind::Nothing;
    std::string problem;
    std::string dataText;
};

GuestReply ReadGuestReply(const std::string& strJson);

// The bounds of what a game server's reply may make this device keep: the identity itself (1 to
// MaxGuestFidBytes bytes of printable ASCII, 0x20 to 0x7E; an identity is a token, and it goes
// into log lines and to the SDK side), and the whole `data` text kept in the preference store,
// which is rewritten at every write of any key.
inline constexpr std::size_t MaxGuestFidBytes = 256;
inline constexpr std::size_t MaxGuestRecordBytes = 4096;

// The guest identity in `text` (a `data` object of the reply, or the stored one), or why there is
// none: the text must be a JSON object of at most MaxGuestRecordBytes whose `fid` is a string
// within the bounds above. A record without an fid would be stored and handed over as "no
// identity" at every later start, and no start would ask again; one past the bounds would be
// kept and handed over at every start.
Engine::ParseResult<Msg_SC_GuestDto> DecodeGuest(const std::string& text);

}  // namespace Downloader
