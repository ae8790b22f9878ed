/*
 * Rewrites the app's tracking record, a JSON text, into the user-ext record the platform SDK
 * takes. The input is parsed and its type settled first, since the type decides which members are
 * required; the output then combines input members, the login's identity and fixed zone and server
 * values. Nothing is kept between calls, and input that does not fit throws DecodeError before any
 * text is returned.
 */
#include "sdkbridge/UserExtData.h"

#include "boot/PlatformDefine.h"

namespace Platform::And {

namespace {

using Engine::Json::DecodeError;
using Engine::Json::Value;

// The fixed zone and server of every user-ext record. Spelled as UTF-8 bytes, like TAG_AND, so the
// text does not depend on the compiler's character set options: "1服务" and "100区".
constexpr const char* ZoneName = "1\xE6\x9C\x8D\xE5\x8A\xA1";
constexpr const char* ServerName = "100\xE5\x8C\xBA";

// The text of a required member of the tracking record.
std::string Required(const Value& record, const std::string& key, std::string_view why) {
    if (auto text = Engine::Json::MemberText(record, key)) return *std::move(text);
    // Looked up a second time only to word the error: it separates a member of the wrong type from
    // one that is absent.
    const Value* member = record.Find(key);
    throw DecodeError("the tracking record " +
                      std::string(member ? "has a " + key + " member that is " +
                                               std::string(Engine::Json::TypeName(member->type())) +
                                               ", not a string"
                                         : "has no " + key + " member") +
                      " (" + std::string(why) + ")");
}

// The text of an optional member, or `absent` when the record has no member of that name.
std::string Optional(const Value& record, const std::string& key, const char* absent) {
    // Only a missing member gets the default. One that is present but not a string, such as a
    // number for the level, throws instead of being replaced.
    if (record.Find(key) == nullptr) return absent;
    return Required(record, key, "when present it is a string");
}

// Keeps an unset field distinct from an empty one: null stays a JSON null, and "" stays "".
Value LoginText(const SdkLoginInfo& login, const std::optional<std::string> SdkLoginInfo::*field) {
    const auto& text = login.*field;
    return text ? Value::String(*text) : Value::Null();
}

}  // namespace

std::string UserExtDataOf(std::string_view msg, const SdkLoginInfo* login) {
    if (msg.empty()) return {};
    const Value input = Engine::Json::Parse(msg);
    if (!input.IsObject())
        throw DecodeError("the tracking record is " +
                          std::string(Engine::Json::TypeName(input.type())) +
                          ", not an object with ACTION, EXTEND_ACTION and PHYLUM");

    const std::string action =
        Required(input, PlatformDefine::ACTION, "every record names its type");
    // Type 4 is the fallback, so an unknown ACTION such as "9" is not rejected but sent as "4". It
    // must then also carry EXTEND_ACTION and PHYLUM, or the rewrite throws.
    std::string type(PlatformDefine::ACTION_CUSTOMER);
    for (std::string_view known :
         {PlatformDefine::ACTION_ENTER_SERVER, PlatformDefine::ACTION_LEVEL_UP,
          PlatformDefine::ACTION_CREATE_ROLE}) {
        if (action == known) {
            type = known;
            break;
        }
    }

    Value output = Value::Object();
    output.Add("eventTypeSdk", Value::String(type));
    output.Add("extendAction", Value::String(""));
    if (type == PlatformDefine::ACTION_CUSTOMER) {
        output.Set("extendAction", Value::String(Required(input, PlatformDefine::EXTEND_ACTION,
                                                          "a record of type 4 names its event")));
        output.Add("phylum", Value::String(Required(input, PlatformDefine::PHYLUM,
                                                    "a record of type 4 gives its event number")));
    }
    output.Add("roleLevel", Value::String(Optional(input, PlatformDefine::ROLE_LEVEL, "1")));
    output.Add("vip", Value::String(Optional(input, PlatformDefine::VIP, "0")));
    // Three outcomes are possible: "0" without a login record, JSON null when the record has no
    // uid, and otherwise the uid. roleName follows the same pattern with "" as its default.
    output.Add("roleId", login ? LoginText(*login, &SdkLoginInfo::uid) : Value::String("0"));
    output.Add("roleName", login ? LoginText(*login, &SdkLoginInfo::nickName) : Value::String(""));
    output.Add("zoneId", Value::String("1"));
    output.Add("zoneName", Value::String(ZoneName));
    output.Add("serverId", Value::String("100"));
    output.Add("serverName", Value::String(ServerName));
    output.Add("balance", Value::String(""));
    output.Add("partyName", Value::String(""));
    output.Add("extra", Value::String(""));
    return Engine::Json::Write(output);
}

}  // namespace Platform::And
