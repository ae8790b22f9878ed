#include "scripthost/ManagedRef.h"

#include <mono/metadata/object.h>

#include "engine/core/Threads.h"
#include "engine/managed/ManagedScope.h"

namespace Downloader {

ManagedRef::ManagedRef(MonoObject* object, std::weak_ptr<const void> domainLife)
    : _domainLife(std::move(domainLife)) {
    ENGINE_CHECK_MANAGED_SCOPE();
    if (object) _handle = mono_gchandle_new(object, 0);
}

ManagedRef::~ManagedRef() {
    // An unloaded domain has freed its handles already, and the number may name another now.
    if (!_handle || _domainLife.expired()) return;
    Engine::ManagedScope scope;
    mono_gchandle_free(_handle);
}

MonoObject* ManagedRef::Target() const {
    ENGINE_CHECK_MAIN_THREAD();
    ENGINE_CHECK_MANAGED_SCOPE();
    if (!_handle || _domainLife.expired()) return nullptr;
    return mono_gchandle_get_target(_handle);
}

}  // namespace Downloader
