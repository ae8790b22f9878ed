// The internal calls behind the face's SDKMgr: the boot layer's dispatcher, read at each call.
#include <mono/metadata/object.h>

#include "scripthost/FaceCalls.h"
#include "sdkbridge/SDKMgr.h"

namespace Downloader::FaceCalls {
namespace {

// Asks for the pointer itself and not through Dispatcher(), so a dispatcher that is gone is a
// plain 0 here and not an error.
MonoBoolean SdkAlive() {
    bool alive = false;
    Guarded("SDKMgr.Instance", [&] { alive = SDKMgr::Instance() != nullptr; });
    return alive ? 1 : 0;
}

// Throws when there is no dispatcher, so call it only inside Guarded. The reference is fetched
// anew for each call and not kept, because the instance can go between two calls.
SDKMgr& Dispatcher() {
    SDKMgr* sdk = SDKMgr::Instance();
    if (!sdk) throw std::logic_error("the SDK dispatcher is gone");
    return *sdk;
}

// The flag starts as false and is set only by a getter that returned, so a missing dispatcher or
// an unknown selector also reads as 0.
MonoBoolean SdkFlag(SdkFlagKind which) {
    bool flag = false;
    Guarded("SDKMgr", [&] {
        const SDKMgr& sdk = Dispatcher();
        switch (which) {
            case SdkFlagKind::IsSdkLogin:
                flag = sdk.GetIsSdkLogin();
                break;
            case SdkFlagKind::IsHaveNotifyEnabled:
                flag = sdk.GetIsHaveNotifyEnabled();
                break;
            case SdkFlagKind::IsHaveCalendar:
                flag = sdk.GetIsHaveCalendar();
                break;
            case SdkFlagKind::IsHavePermissions:
                flag = sdk.GetIsHavePermissions();
                break;
            default:
                throw std::invalid_argument("no such flag");
        }
    });
    return flag ? 1 : 0;
}

// Null has two meanings for the caller: a guest fid that is not set, or a call that failed inside
// Guarded.
MonoString* SdkText(SdkTextKind which) {
    MonoString* text = nullptr;
    Guarded("SDKMgr", [&] {
        const SDKMgr& sdk = Dispatcher();
        if (which == SdkTextKind::TtChannelId)
            text = Engine::ToManagedString(sdk.GetTtChannelId());
        else if (which == SdkTextKind::GuestFid)
            text = sdk.GetGuestFid() ? Engine::ToManagedString(*sdk.GetGuestFid()) : nullptr;
        else
            throw std::invalid_argument("no such text");
    });
    return text;
}

}  // namespace

// The table is included in the function body, so its rows become code here and can name the
// functions of the unnamed namespace above. facegen reads the same table for the C# declarations.
void RegisterSdkCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/SdkCalls.def"
}

}  // namespace Downloader::FaceCalls
