#include "engine/java/JavaRef.h"

#include <utility>

#include "engine/java/JavaVm.h"

namespace Engine {

JavaRef::JavaRef(JNIEnv* env, jobject ref) : _ref(ref ? env->NewGlobalRef(ref) : nullptr) {}

JavaRef::~JavaRef() { Reset(); }

JavaRef::JavaRef(JavaRef&& other) noexcept : _ref(std::exchange(other._ref, nullptr)) {}

JavaRef& JavaRef::operator=(JavaRef&& other) noexcept {
    if (this != &other) {
        Reset();
        _ref = std::exchange(other._ref, nullptr);
    }
    return *this;
}

void JavaRef::Reset() {
    if (!_ref) return;
    if (JavaVm* vm = JavaVm::TryInstance()) {
        try {
            vm->Env()->DeleteGlobalRef(_ref);
        } catch (...) {
            // A thread that cannot attach any more (the VM is going away) leaves the reference
            // to the VM's end.
        }
    }
    _ref = nullptr;
}

}  // namespace Engine
