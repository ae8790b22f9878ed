#pragma once
// A JNI global reference held for as long as this object lives: the way the engine keeps a Java
// class or object (the activity, a runnable) across calls and threads. Move-only. Made and
// released on any thread attached to the VM (the release attaches its thread if needed).
//
//   Engine::JavaRef activity(env, localActivity);   // a new global reference
//   env->CallVoidMethod(activity.get(), ...);
#include <jni.h>

namespace Engine {

class JavaRef {
public:
    JavaRef() = default;
    // A new global reference to `ref` (nullptr gives an empty JavaRef); the caller keeps its own.
    JavaRef(JNIEnv* env, jobject ref);
    ~JavaRef();
    JavaRef(const JavaRef&) = delete;
    JavaRef& operator=(const JavaRef&) = delete;
    JavaRef(JavaRef&& other) noexcept;
    JavaRef& operator=(JavaRef&& other) noexcept;

    jobject get() const { return _ref; }
    explicit operator bool() const { return _ref != nullptr; }
    void Reset();

private:
    jobject _ref = nullptr;
};

}  // namespace Engine
