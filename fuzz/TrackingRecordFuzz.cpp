// The tracking records that the boot layer and the downloaded logic send with CODE_UserExtData
// and CODE_AF, rewritten for the Android side as SDKMgr rewrites them: before the first login
// (no record) and with a login record whose fields are partly null. What comes out is JSON text
// the Android side can read.
#include "engine/core/Json.h"
#include "fuzz/FuzzSupport.h"
#include "sdkbridge/UserExtData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string msg = Fuzz::Text(data, size);
    Platform::And::SdkLoginInfo login;
    login.uid = "u\xE2\x80\xA8\"1";
    login.accessToken = "token";
    for (const Platform::And::SdkLoginInfo* record :
         {static_cast<decltype(&login)>(nullptr), &login}) {
        std::string out;
        try {
            out = Platform::And::UserExtDataOf(msg, record);
        } catch (const Engine::Json::DecodeError& error) {
            Fuzz::Check(*error.what() != '\0', "a refused tracking record names no reason");
            continue;
        }
        if (msg.empty()) {
            Fuzz::Check(out.empty(), "an empty tracking record gives a record");
            continue;
        }
        try {
            Fuzz::Check(Engine::Json::Parse(out).IsObject(), "a user-ext record is no object");
        } catch (const Engine::Json::DecodeError&) {
            Fuzz::Broken("a user-ext record is not JSON");
        }
    }
    return 0;
}
