// The internal calls behind the face's SDKMgr: the boot layer's dispatcher, read at each call.
#include <mono/metadata/object.h>

#include "engine/core/Json.h"
#include "scripthost/FaceCalls.h"
#include "sdkbridge/SDKMgr.h"

namespace Downloader::FaceCalls {
namespace {

MonoBoolean SdkAlive() {
    bool alive = false;
    Guarded("SDKMgr.Instance", [&] { alive = SDKMgr::Instance() != nullptr; });
    return alive ? 1 : 0;
}

SDKMgr& Dispatcher() {
    SDKMgr* sdk = SDKMgr::Instance();
    if (!sdk) throw std::logic_error("the SDK dispatcher is gone");
    return *sdk;
}

MonoBoolean SdkFlag(int32_t which) {
    bool flag = false;
    Guarded("SDKMgr", [&] {
        const SDKMgr& sdk = Dispatcher();
        switch (which) {
            case 0:
                flag = sdk.GetIsSdkLogin();
                break;
            case 1:
                flag = sdk.GetIsHaveNotifyEnabled();
                break;
            case 2:
                flag = sdk.GetIsHaveCalendar();
                break;
            case 3:
                flag = sdk.GetIsHavePermissions();
                break;
            default:
                throw std::invalid_argument("no such flag");
        }
    });
    return flag ? 1 : 0;
}

MonoString* SdkText(int32_t which) {
    MonoString* text = nullptr;
    Guarded("SDKMgr", [&] {
        const SDKMgr& sdk = Dispatcher();
        if (which == 0)
            text = Engine::ToManagedString(sdk.GetTtChannelId());
        else if (which == 1)
            text = sdk.GetGuestFid() ? Engine::ToManagedString(*sdk.GetGuestFid()) : nullptr;
        else
            throw std::invalid_argument("no such text");
    });
    return text;
}

MonoString* SdkLoginRecord() {
    MonoString* record = nullptr;
    Guarded("SDKMgr.GetSkdLoginInfo", [&] {
        if (const Platform::And::SdkLoginInfo* info = Dispatcher().GetSkdLoginInfo())
            record = Engine::ToManagedString(Engine::Json::WriteRecord(*info));
    });
    return record;
}

}  // namespace

void RegisterSdkCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/SdkCalls.def"
}

}  // namespace Downloader::FaceCalls
