/*
 * Sorts a reply text into a kind, with the data rewritten as text on success, and decodes such a
 * data text into a guest record. JSON decode errors are caught here and come back as values.
 * ReadGuestReply does not look inside the data; DecodeGuest does, for a new reply and a stored
 * text alike.
 */
#include "loading/GuestReply.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/core/Json.h"

namespace Downloader {
namespace {

// The value of a JSON integer of 32 bits written without fraction or exponent; nullopt for
// anything else ("200.0", "2e2", "200" as a string, a number out of range).
std::optional<int32_t> Int32Of(const Engine::Json::Value& value) {
    if (!value.IsNumber() || value.NumberText().find_first_of(".eE") != std::string::npos)
        return std::nullopt;
    try {
        const int64_t number = value.AsInt64();
        // The range is tested on the 64-bit value, before the cast: 4294967496 would narrow to 200
        // and pass for success.
        if (number < std::numeric_limits<int32_t>::min() ||
            number > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(number);
    } catch (const Engine::Json::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace

GuestReply ReadGuestReply(const std::string& strJson) {
    using Kind = GuestReply::Kind;
    if (strJson.empty()) return {};
    Engine::Json::Value reply;
    try {
        reply = Engine::Json::Parse(strJson);
    } catch (const Engine::Json::DecodeError& error) {
        return {Kind::NotJson, error.what(), {}};
    }
    if (reply.IsNull()) return {};
    // Valid JSON that is no object, such as [1], has no code to find and ends as Failure, not as
    // NotJson.
    const Engine::Json::Value* code = reply.IsObject() ? reply.Find("code") : nullptr;
    if (code) {
        const std::optional<int32_t> number = Int32Of(*code);
        if (!number) return {Kind::BadCode, {}, {}};
        if (*number == 200) {
            const Engine::Json::Value* data = reply.Find("data");
            if (!data) return {Kind::NoData, {}, {}};
            // A null data is still Success, with an empty text that DecodeGuest then refuses.
            return {Kind::Success, {}, data->IsNull() ? "" : Engine::Json::Write(*data)};
        }
    }
    return {Kind::Failure, {}, {}};
}

Engine::ParseResult<Msg_SC_GuestDto> DecodeGuest(const std::string& text) {
    if (text.empty()) return Engine::ParseFailure{"it is empty"};
    try {
        auto record = Engine::Json::ReadRecord<Msg_SC_GuestDto>(text);
        if (!record.fid) return Engine::ParseFailure{"it has no member \"fid\""};
        return record;
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
}

}  // namespace Downloader
