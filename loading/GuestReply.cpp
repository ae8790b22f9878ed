/*
 * Reads the game server's guest identity reply and the identity record inside it, without side
 * effects. ReadGuestReply sorts the reply by its code and, on success, gives its data member as
 * JSON text; DecodeGuest then checks that text, and later the stored copy of it, against the size
 * and character rules. JSON decoding errors are caught here and come back as results, so callers
 * need no handler for them.
 */
#include "loading/GuestReply.h"

#include <algorithm>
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
        // The range is checked before the cast because a narrowing cast could wrap: 4294967496 is
        // 2^32 + 200 and would come out as 200, a success code.
        if (number < std::numeric_limits<int32_t>::min() ||
            number > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(number);
    } catch (const Engine::Json::DecodeError&) {
        return std::nullopt;
    }
}

// Why `fid` is no identity this device keeps, or empty.
std::string FidProblem(const std::string& fid) {
    if (fid.empty()) return "its fid is empty";
    if (fid.size() > MaxGuestFidBytes)
        return "its fid is " + std::to_string(fid.size()) + " bytes, longer than the " +
               std::to_string(MaxGuestFidBytes) + " a guest identity may have";
    // Accepts the bytes from space (0x20) to tilde (0x7E), so control characters, 0x7F and the
    // bytes of multi-byte UTF-8 characters are refused.
    auto bad = std::find_if(fid.begin(), fid.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte > 0x7E;
    });
    if (bad != fid.end()) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        // The unsigned type keeps both table indexes within 0 to 15 where char is signed: 0xE6
        // gives 14 and 6, printed as "E6". The position reported after it counts bytes from 0.
        const auto byte = static_cast<unsigned char>(*bad);
        return std::string("its fid holds the byte 0x") + Hex[byte >> 4] + Hex[byte & 0xF] +
               " at " + std::to_string(bad - fid.begin()) +
               "; a guest identity is printable ASCII only";
    }
    return {};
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
    // Find is called on objects only. An array, a number or an object without a code ends as
    // Failure, as does any integer code but 200.
    const Engine::Json::Value* code = reply.IsObject() ? reply.Find("code") : nullptr;
    if (code) {
        const std::optional<int32_t> number = Int32Of(*code);
        if (!number) return {Kind::BadCode, {}, {}};
        if (*number == 200) {
            const Engine::Json::Value* data = reply.Find("data");
            if (!data) return {Kind::NoData, {}, {}};
            // The text is written anew from the parsed value, so {"code":200,"data":{"fid":"abc"}}
            // yields just the inner object.
            return {Kind::Success, {}, data->IsNull() ? "" : Engine::Json::Write(*data)};
        }
    }
    return {Kind::Failure, {}, {}};
}

Engine::ParseResult<Msg_SC_GuestDto> DecodeGuest(const std::string& text) {
    if (text.empty()) return Engine::ParseFailure{"it is empty"};
    // The length is checked before parsing, so an oversized text never reaches the JSON reader.
    if (text.size() > MaxGuestRecordBytes)
        return Engine::ParseFailure{"it is " + std::to_string(text.size()) +
                                    " bytes, more than the " + std::to_string(MaxGuestRecordBytes) +
                                    " a guest identity record may have"};
    try {
        auto record = Engine::Json::ReadRecord<Msg_SC_GuestDto>(text);
        // Callers dereference fid without a check of their own and rely on this refusal.
        if (!record.fid) return Engine::ParseFailure{"it has no member \"fid\""};
        if (std::string problem = FidProblem(*record.fid); !problem.empty())
            return Engine::ParseFailure{std::move(problem)};
        return record;
    } catch (const Engine::Json::DecodeError& error) {
        return Engine::ParseFailure{error.what()};
    }
}

}  // namespace Downloader
