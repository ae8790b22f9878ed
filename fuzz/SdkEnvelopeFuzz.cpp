// The SDK callback envelope ({"code":INTEGER,"msg":"TEXT"}, with a login record as the message of
// CODE_Login_Win), as SDKMgr::OnJavaCB receives it.
#include "fuzz/SdkCallbackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::DeliverToSdk("OnJavaCB", data, size);
    return 0;
}
