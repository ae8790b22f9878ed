#pragma once
// PlatformDefine: the constants shared by the boot layer, the platform SDK bridge and the
// downloaded game logic: the log-line prefix TAG_AND, the keys of a tracking record, the
// tracking event names and numbers, and the result words of the SDK side.
//
// The downloaded logic reads TAG_AND, ACTION, EXTEND_ACTION and PHYLUM by name, and the SDK
// side receives these keys, names and numbers in its records, so every name and value is a
// fixed contract.
//
//   Engine::Log::Info(PlatformDefine::TAG_AND + "Version: " + Define::VersionUpdateAnd);
//
// All fields are read-only and initialised before main() runs, so any code reached from the
// frame loop may read them. Do not read them from the initialiser of another static object:
// across files the order of those initialisers is not fixed.
#include <string>
#include <string_view>

namespace Platform::And {

struct PlatformDefine {
    // Prefix of the boot layer's log lines: "Qelvan_SDK", one blank and the full-width colon
    // U+FF1A (UTF-8 EF BC 9A), with nothing after the colon. Spelled as bytes so the value does
    // not depend on the compiler's character set options.
    static inline const std::string TAG_AND = "Qelvan_SDK \xEF\xBC\x9A";

    // Keys of a tracking record. ROLE_LEVEL and VIP are optional members.
    static inline const std::string ACTION = "ACTION";
    static inline const std::string ROLE_LEVEL = "ROLE_LEVEL";
    static inline const std::string VIP = "VIP";
    static inline const std::string PHYLUM = "PHYLUM";
    static inline const std::string EXTEND_ACTION = "EXTEND_ACTION";

    // Tracking event names (EXTEND_ACTION) and numbers (PHYLUM). The boot layer sends the
    // hotupdate and game_init pairs; the others belong to the downloaded logic and the SDK side.
    static inline const std::string uncompress = "uncompress";
    static inline const std::string uncompress_result = "uncompress_result";
    static inline const std::string hotupdate = "hotupdate";
    static inline const std::string hotupdate_num = "101";
    static inline const std::string hotupdate_result = "hotupdate_result";
    static inline const std::string hotupdate_result_num = "102";
    static inline const std::string game_init = "game_init";
    static inline const std::string game_init_num = "103";
    static inline const std::string game_init_result = "game_init_result";
    static inline const std::string game_init_result_num = "104";
    static inline const std::string loading_bg_click = "loading_bg_click";
    static inline const std::string loading_bg_click_num = "105";

    // Result words of the SDK side; the boot layer does not read them.
    static inline const std::string ClassField_OK = "ok";
    static inline const std::string ClassField_Fail = "fail";
    static inline const std::string ClassField_Pass = "pass";

    // Values of the ACTION member of a tracking record.
    static constexpr std::string_view ACTION_CREATE_ROLE = "1";
    static constexpr std::string_view ACTION_ENTER_SERVER = "2";
    static constexpr std::string_view ACTION_LEVEL_UP = "3";
    static constexpr std::string_view ACTION_CUSTOMER = "4";
};

}  // namespace Platform::And
