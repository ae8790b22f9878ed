#include "scripthost/ManagedCall.h"

#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>

#include <stdexcept>

#include "engine/scene/GameObject.h"

namespace Downloader::ManagedCall {
namespace {

// The managed type each signature letter stands for.
const char* ManagedTypeOf(char letter) {
    switch (letter) {
        case 'f':
            return "System.Single";
        case 'b':
            return "System.Boolean";
        case 'i':
            return "System.Int32";
        case 's':
            return "System.String";
        case 'g':
            return "Downloader.eGameStep";
        case 'h':
            return "Platform.And.eSdkHandleCode";
        case 'c':
            return "Platform.And.eSdkCBCode";
        case 'v':
            return "Engine.Vector2";
        case 'p':
            return "Engine.PointerEventData";
        case 'V':
            return "Engine.VideoPlayer";
        default:
            return "?";
    }
}

std::string TypeName(MonoType* type) {
    char* name = mono_type_get_name(type);
    std::string copy = name ? name : "?";
    mono_free(name);
    return copy;
}

MonoObject* FaceCall(const char* className, const char* method, int paramCount, void** args) {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain) throw std::logic_error("no logic domain is loaded");
    MonoMethod* found =
        Engine::ManagedDomain::FindMethod(domain->face(), "Engine", className, method, paramCount);
    if (!found)
        throw std::logic_error(std::string("the managed face has no Engine.") + className + "." +
                               method);
    MonoObject* result = nullptr;
    if (auto failure = Engine::ManagedDomain::Invoke(found, nullptr, args, &result))
        throw ManagedFailure(*failure);
    return result;
}

}  // namespace

MonoMethod* CheckedInvoke(MonoObject* delegate, const std::string& signature) {
    if (!delegate) throw std::invalid_argument("no handler was given");
    MonoClass* klass = mono_object_get_class(delegate);
    MonoMethod* invoke = mono_get_delegate_invoke(klass);
    if (!invoke) throw std::invalid_argument("the handler is not a delegate");
    MonoMethodSignature* parameters = mono_method_signature(invoke);
    std::string expected;
    for (char letter : signature)
        expected += std::string(expected.empty() ? "" : ", ") + ManagedTypeOf(letter);
    std::string given;
    bool matches = mono_signature_get_param_count(parameters) == signature.size();
    void* iterator = nullptr;
    size_t index = 0;
    while (MonoType* type = mono_signature_get_params(parameters, &iterator)) {
        const std::string name = TypeName(type);
        given += std::string(given.empty() ? "" : ", ") + name;
        matches = matches && index < signature.size() && name == ManagedTypeOf(signature[index]);
        ++index;
    }
    matches = matches && TypeName(mono_signature_get_return_type(parameters)) == "System.Void";
    if (!matches)
        throw std::invalid_argument(
            "a handler of type " + TypeName(mono_class_get_type(klass)) + " (" + given +
            ") cannot cross to the boot layer: it has a registration for (" + expected + ") here");
    return invoke;
}

Crossing<Engine::PointerEventData>::Crossing(const Engine::PointerEventData& v) {
    float x = v.position.x, y = v.position.y;
    int32_t button = v.button, clicks = v.clickCount;
    void* args[] = {&x, &y, &button, &clicks};
    value = FaceCall("PointerEventData", "Make", 4, args);
}

Crossing<Engine::VideoPlayer*>::Crossing(Engine::VideoPlayer* v) {
    if (!v) return;
    int64_t id = FaceCalls::PackObjectId(v->id());
    int64_t objectId = FaceCalls::PackObjectId(v->gameObject().id());
    void* args[] = {Engine::ToManagedString("VideoPlayer"), &id, &objectId};
    value = FaceCall("Component", "Wrap", 3, args);
}

}  // namespace Downloader::ManagedCall
