// The device-info answer ({"jsonString":"{\"udid\":...,\"clientVersion\":...}"}), as
// SDKMgr::DeviceCB receives it.
#include "fuzz/SdkCallbackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::DeliverToSdk("DeviceCB", data, size);
    return 0;
}
