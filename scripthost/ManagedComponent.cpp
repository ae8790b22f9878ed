#include "scripthost/ManagedComponent.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

ManagedComponent::ManagedComponent(std::unique_ptr<ManagedRef> script, _MonoMethod* dispatch)
    : _script(std::move(script)), _dispatch(dispatch) {}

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
