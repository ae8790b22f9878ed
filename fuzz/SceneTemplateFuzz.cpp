// Scene-object templates (a content archive's SceneTemplate objects, the package's
// LoadingUI.prefab.json): parsed as an archive load parses them, then cloned into the scene with
// the UI components a template can name, as the boot clones them, and destroyed again.
#include "engine/core/Json.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/UiTemplateComponents.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine::SceneNodeTemplate root;
    try {
        root = Engine::ParseSceneTemplate(Fuzz::Text(data, size));
    } catch (const Engine::Json::DecodeError& error) {
        Fuzz::Check(*error.what() != '\0', "a refused template names no reason");
        return 0;
    }
    Engine::Runtime& runtime = Fuzz::SharedRuntime();
    static const bool registered = (Engine::RegisterUiTemplateComponents(), true);
    (void)registered;
    Engine::GameObject* clone = Engine::InstantiateTemplate(runtime.scene(), root);
    Fuzz::Check(clone != nullptr, "a template gives no object");
    runtime.scene().Destroy(clone);
    Fuzz::Frame();
    return 0;
}
