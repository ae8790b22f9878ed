// The game server's reply to the guest identity request, as the loading screen reads every reply
// it is given, and the identity it keeps: the data text of a successful reply is what the
// preference store holds and every later start decodes, so it must be JSON text, and an identity
// it gives must be within its bounds.
#include "engine/core/Json.h"
#include "fuzz/FuzzSupport.h"
#include "loading/GuestReply.h"

namespace {

// An identity that is kept and handed over stays within its bounds.
void CheckKept(const Engine::ParseResult<Downloader::Msg_SC_GuestDto>& guest) {
    if (!guest) return;
    const std::string& fid = *guest->fid;
    Fuzz::Check(!fid.empty() && fid.size() <= Downloader::MaxGuestFidBytes,
                "a kept guest identity is empty or too long");
    for (const char c : fid)
        Fuzz::Check(c >= 0x20 && c <= 0x7E, "a kept guest identity is not printable ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Downloader::GuestReply;
    const std::string text = Fuzz::Text(data, size);
    const GuestReply reply = Downloader::ReadGuestReply(text);
    if (reply.kind == GuestReply::Kind::NotJson)
        Fuzz::Check(!reply.problem.empty(), "a reply that is not JSON names no reason");
    if (reply.kind == GuestReply::Kind::Success) {
        if (!reply.dataText.empty()) {
            try {
                (void)Engine::Json::Parse(reply.dataText);
            } catch (const Engine::Json::DecodeError&) {
                Fuzz::Broken("the data text a reply stores is not JSON");
            }
        }
        CheckKept(Downloader::DecodeGuest(reply.dataText));
    }
    // The text as the preference store might hold it (a file in W).
    CheckKept(Downloader::DecodeGuest(text));
    return 0;
}
