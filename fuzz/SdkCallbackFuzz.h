#pragma once
// The SDK dispatcher's two entry points for the Android side's answers (OnJavaCB and DeviceCB):
// each input is up to eight messages, one a line, posted to a fresh SDKMgr's object and delivered
// by the frame as the Android side's messages are, off Android (the requests SDKMgr makes in
// answer stop at their log line). The dispatcher is destroyed again before the input ends.
#include <cstddef>
#include <cstdint>

namespace Fuzz {

void DeliverToSdk(const char* method, const uint8_t* data, size_t size);

}  // namespace Fuzz
