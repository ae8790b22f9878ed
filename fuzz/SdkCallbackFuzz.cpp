/*
 * Cuts an input at its newlines and posts the pieces to a new SDKMgr object, with one frame before
 * the posts and one after, then destroys the object and checks that no instance is left.
 */
#include "fuzz/SdkCallbackFuzz.h"

#include <string_view>

#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "fuzz/FuzzSupport.h"
#include "sdkbridge/SDKMgr.h"

namespace Fuzz {

void DeliverToSdk(const char* method, const uint8_t* data, size_t size) {
    Engine::Runtime& runtime = SharedRuntime();
    Engine::GameObject* object = runtime.scene().CreateObject("SDKMgr");
    object->AddComponent<SDKMgr>();
    Frame();  // its Start
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < 8 && !rest.empty(); ++i) {
        const size_t end = rest.find('\n');
        runtime.messages().Post("SDKMgr", method, std::string(rest.substr(0, end)));
        // Without a newline the substr above has already taken all that was left.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    Frame();
    runtime.scene().Destroy(object);
    Frame();
    Check(SDKMgr::Instance() == nullptr, "a destroyed dispatcher is still handed out");
}

}  // namespace Fuzz
