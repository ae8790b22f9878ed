#pragma once
// A JNI local reference deleted when it goes out of scope. A native thread that calls into Java
// (the main thread, a std::thread) has no Java frame that would free its local references, so
// the bridge deletes every one it makes. Only on the thread that made it.
#include <jni.h>

#include <utility>

namespace Engine {

template <class T = jobject>
class JavaLocalRef {
public:
    JavaLocalRef() = default;
    JavaLocalRef(JNIEnv* env, T ref) : _env(env), _ref(ref) {}
    ~JavaLocalRef() {
        if (_ref) _env->DeleteLocalRef(_ref);
    }
    JavaLocalRef(JavaLocalRef&& other) noexcept
        : _env(other._env), _ref(std::exchange(other._ref, nullptr)) {}
    JavaLocalRef& operator=(JavaLocalRef&& other) noexcept {
        std::swap(_env, other._env);
        std::swap(_ref, other._ref);
        return *this;
    }

    T get() const { return _ref; }
    explicit operator bool() const { return _ref != nullptr; }

private:
    JNIEnv* _env = nullptr;
    T _ref = nullptr;
};

}  // namespace Engine
