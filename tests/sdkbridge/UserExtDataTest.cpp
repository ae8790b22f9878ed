#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Json.h"
#include "sdkbridge/AccessTokenMask.h"
#include "sdkbridge/PlayerInfoSDK.h"
#include "sdkbridge/SdkLoginInfo.h"
#include "sdkbridge/UserExtData.h"

namespace {

using Platform::And::MaskAccessTokens;
using Platform::And::SdkLoginInfo;
using Platform::And::UserExtDataOf;

// The members after roleName, the same in every record.
constexpr const char* FixedTail =
    R"("zoneId":"1","zoneName":"1\u670D\u52A1","serverId":"100","serverName":"100\u533A",)"
    R"("balance":"","partyName":"","extra":""})";

SdkLoginInfo LoggedIn(std::string uid, std::string nickName) {
    SdkLoginInfo login;
    login.uid = std::move(uid);
    login.nickName = std::move(nickName);
    login.accessToken = "never-in-the-output";
    return login;
}

TEST(UserExtDataTest, RewritesTrackingRecordsIntoTheExactUserExtText) {
    const SdkLoginInfo player = LoggedIn("u-1", "Nick");
    const SdkLoginInfo afterLogout;  // every field null
    const SdkLoginInfo wide = LoggedIn("u-2", "\xE7\x8E\xA9\xE5\xAE\xB6\xF0\x9F\x98\x80");  // 玩家😀
    struct Case {
        const char* name;
        const char* record;
        const SdkLoginInfo* login;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the hot-update start record before any login",
         R"({"PHYLUM":"101","EXTEND_ACTION":"hotupdate","ACTION":"4"})", nullptr,
         std::string(R"({"eventTypeSdk":"4","extendAction":"hotupdate","phylum":"101",)"
                     R"("roleLevel":"1","vip":"0","roleId":"0","roleName":"",)") +
             FixedTail},
        {"members in another order give the same text",
         R"({"ACTION":"4","PHYLUM":"101","EXTEND_ACTION":"hotupdate"})", nullptr,
         std::string(R"({"eventTypeSdk":"4","extendAction":"hotupdate","phylum":"101",)"
                     R"("roleLevel":"1","vip":"0","roleId":"0","roleName":"",)") +
             FixedTail},
        {"server entered after a login: no phylum, the role's level and VIP, uid and nickName",
         R"({"VIP":"3","ACTION":"2","ROLE_LEVEL":"12","EXTEND_ACTION":"ignored"})", &player,
         std::string(R"({"eventTypeSdk":"2","extendAction":"","roleLevel":"12","vip":"3",)"
                     R"("roleId":"u-1","roleName":"Nick",)") +
             FixedTail},
        {"role created", R"({"ACTION":"1"})", &player,
         std::string(R"({"eventTypeSdk":"1","extendAction":"","roleLevel":"1","vip":"0",)"
                     R"("roleId":"u-1","roleName":"Nick",)") +
             FixedTail},
        {"ACTION as the JSON number 3, numbers as their text",
         R"({"ACTION":3,"ROLE_LEVEL":40,"VIP":0})", &player,
         std::string(R"({"eventTypeSdk":"3","extendAction":"","roleLevel":"40","vip":"0",)"
                     R"("roleId":"u-1","roleName":"Nick",)") +
             FixedTail},
        {"an unknown ACTION is a customer event; an empty PHYLUM stays empty",
         R"({"ACTION":"5","EXTEND_ACTION":"brel_guest_fid_start","PHYLUM":""})", nullptr,
         std::string(R"({"eventTypeSdk":"4","extendAction":"brel_guest_fid_start","phylum":"",)"
                     R"("roleLevel":"1","vip":"0","roleId":"0","roleName":"",)") +
             FixedTail},
        {"\" 2\" is not \"2\"", R"({"ACTION":" 2","EXTEND_ACTION":"e","PHYLUM":7})", nullptr,
         std::string(R"({"eventTypeSdk":"4","extendAction":"e","phylum":"7",)"
                     R"("roleLevel":"1","vip":"0","roleId":"0","roleName":"",)") +
             FixedTail},
        {"after a logout the role is JSON null, not \"0\" and \"\"", R"({"ACTION":"2"})",
         &afterLogout,
         std::string(R"({"eventTypeSdk":"2","extendAction":"","roleLevel":"1","vip":"0",)"
                     R"("roleId":null,"roleName":null,)") +
             FixedTail},
        {"characters outside printable ASCII as upper-case \\u escapes", R"({"ACTION":"3"})", &wide,
         std::string(R"({"eventTypeSdk":"3","extendAction":"","roleLevel":"1","vip":"0",)"
                     R"("roleId":"u-2","roleName":"\u73A9\u5BB6\uD83D\uDE00",)") +
             FixedTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserExtDataOf(c.record, c.login), c.expected);
    }
}

TEST(UserExtDataTest, AnEmptyMessageSendsNothingAndABadRecordIsADecodeErrorNamingWhatIsMissing) {
    EXPECT_EQ(UserExtDataOf("", nullptr), "");
    struct Case {
        const char* record;
        const char* named;
    };
    const std::vector<Case> cases = {
        {R"({"ACTION":"4")", "JSON decoding failed"},
        {R"({"EXTEND_ACTION":"x","PHYLUM":"1"})", "no ACTION member"},
        {R"({"ACTION":null})", "ACTION member that is null"},
        {R"({"ACTION":"4","PHYLUM":"101"})", "no EXTEND_ACTION member"},
        {R"({"ACTION":"5","EXTEND_ACTION":"x"})", "no PHYLUM member"},
        {R"({"ACTION":"2","VIP":true})", "VIP member that is a boolean"},
        {R"(["ACTION","4"])", "an array, not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        try {
            UserExtDataOf(c.record, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const Engine::Json::DecodeError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
}

TEST(UserExtDataTest, RecordsStartEmpty) {
    const SdkLoginInfo login;
    EXPECT_FALSE(login.productId || login.channelId || login.accessToken || login.uid ||
                 login.channel || login.channelUid || login.nickName || login.serverArea);
    const Platform::And::PlayerInfoSDK player;
    EXPECT_EQ(static_cast<int>(player.eventTypeSdk), 0);
    EXPECT_EQ(player.roleId, "");
    EXPECT_EQ(player.extra, "");

    // By field name: missing keys stay null, unknown keys are ignored, null keeps null.
    const auto read = Engine::Json::ReadRecord<SdkLoginInfo>(
        R"({"nickName":"N","other":1,"uid":"7","serverArea":null})");
    EXPECT_EQ(read.uid, "7");
    EXPECT_EQ(read.nickName, "N");
    EXPECT_FALSE(read.accessToken);
    EXPECT_FALSE(read.serverArea);
}

TEST(AccessTokenMaskTest, HidesTheValueOfEveryAccessTokenMemberAndEveryKnownToken) {
    struct Case {
        const char* text;
        std::vector<std::string> known;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {R"j({"uid":"1","accessToken":"s3cret","nickName":"n"})j",
         {},
         R"j({"uid":"1","accessToken":"(hidden)","nickName":"n"})j"},
        {R"j({"code":5,"msg":"{\"accessToken\":\"s3cret\",\"uid\":\"1\"}"})j",
         {},
         R"j({"code":5,"msg":"{\"accessToken\":\"(hidden)\",\"uid\":\"1\"}"})j"},
        {R"j({"accessToken" : "a", "b":{"accessToken":"c"}})j",
         {},
         R"j({"accessToken" : "(hidden)", "b":{"accessToken":"(hidden)"}})j"},
        {R"j({"accessToken":12345,"x":1})j", {}, R"j({"accessToken":(hidden),"x":1})j"},
        {R"j({"accessToken":"cut off)j", {}, R"j({"accessToken":"(hidden))j"},
        {R"j({"accessToken":"with \" quote","x":1})j", {}, R"j({"accessToken":"(hidden)","x":1})j"},
        {"text accessToken without a member", {}, "text accessToken without a member"},
        {"pay with token tok-123456 twice: tok-123456",
         {"tok-123456"},
         "pay with token (hidden) twice: (hidden)"},
        {"short tokens match words: abc", {"abc"}, "short tokens match words: abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskAccessTokens(c.text, c.known), c.expected);
    }
}

}  // namespace
