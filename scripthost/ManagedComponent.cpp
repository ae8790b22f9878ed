#include "scripthost/ManagedComponent.h"

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <string>
#include <string_view>

#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

ManagedComponent::ManagedComponent(std::unique_ptr<ManagedRef> script, _MonoMethod* dispatch)
    : _script(std::move(script)), _dispatch(dispatch) {
    Engine::ManagedScope scope;
    if (MonoObject* target = _script->Target()) ExposeMethods(target);
}

void ManagedComponent::ExposeMethods(MonoObject* script) {
    // From the class itself to its bases, so that an override is found before what it overrides;
    // the face's own classes (ScriptComponent and above) expose nothing.
    for (MonoClass* klass = mono_object_get_class(script); klass;
         klass = mono_class_get_parent(klass)) {
        if (std::string_view(mono_class_get_namespace(klass)) == "Engine" &&
            std::string_view(mono_class_get_name(klass)) == "ScriptComponent")
            break;
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator)) {
            uint32_t implementation = 0;
            if (mono_method_get_flags(method, &implementation) & MONO_METHOD_ATTR_STATIC) continue;
            const std::string name = mono_method_get_name(method);
            if (name.empty() || name[0] == '.' || HasMessage(name)) continue;  // constructors
            MonoMethodSignature* signature = mono_method_signature(method);
            if (!signature) continue;
            const uint32_t count = mono_signature_get_param_count(signature);
            bool takesText = false;
            if (count == 1) {
                void* params = nullptr;
                MonoType* type = mono_signature_get_params(signature, &params);
                if (!type || mono_type_get_type(type) != MONO_TYPE_STRING) continue;
                takesText = true;
            } else if (count != 0) {
                continue;
            }
            ExposeMessage(name, [this, method, takesText](const std::string& text) {
                Receive(method, takesText, text);
            });
        }
    }
}

void ManagedComponent::Receive(MonoMethod* method, bool takesText, const std::string& text) {
    Engine::ManagedScope scope;
    MonoObject* script = _script->Target();
    if (!script) return;  // its domain has gone
    void* args[] = {takesText ? Engine::ToManagedString(text) : nullptr};
    if (auto failure = Engine::ManagedDomain::Invoke(method, script, takesText ? args : nullptr))
        throw ManagedFailure(*failure);  // GameObject::SendMessage logs it with the method
}

std::string ManagedComponent::TypeName() const {
    Engine::ManagedScope scope;
    MonoObject* script = _script->Target();
    if (!script) return "managed component (its domain has gone)";
    MonoClass* klass = mono_object_get_class(script);
    const std::string nameSpace = mono_class_get_namespace(klass);
    return (nameSpace.empty() ? "" : nameSpace + ".") + mono_class_get_name(klass);
}

void ManagedComponent::Forward(FaceCalls::ComponentCallback callback) {
    Engine::ManagedScope scope;
    _MonoObject* script = _script->Target();
    if (!script || destroying()) return;
    void* args[] = {script, &callback};  // an int32_t, as the face's enum
    if (auto failure = Engine::ManagedDomain::Invoke(_dispatch, nullptr, args))
        throw ManagedFailure(*failure);  // the engine logs it with the component's name
}

}  // namespace Downloader
