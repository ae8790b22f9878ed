#include "scripthost/ManagedRef.h"

#include <mono/metadata/object.h>

#include "engine/core/Threads.h"

namespace Downloader {

ManagedRef::ManagedRef(MonoObject* object, std::weak_ptr<const void> domainLife)
    : _handle(object ? mono_gchandle_new(object, 0) : 0), _domainLife(std::move(domainLife)) {}

ManagedRef::~ManagedRef() {
    // An unloaded domain has freed its handles already, and the number may name another now.
    if (_handle && !_domainLife.expired()) mono_gchandle_free(_handle);
}

MonoObject* ManagedRef::Target() const {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_handle || _domainLife.expired()) return nullptr;
    return mono_gchandle_get_target(_handle);
}

}  // namespace Downloader
