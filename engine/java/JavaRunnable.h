#pragma once
// A java.lang.Runnable whose run() calls a C++ function: an object of the bridge's
// org.hotboot.engine.NativeRunnable, to hand to Java methods that take a Runnable
// (runOnUiThread). The function runs on whichever Java thread runs it, not on the main thread:
// it hands results to the main thread itself (MessageQueue::Post, Runtime::PostToMainThread).
// The Java object may outlive this: once this is destroyed, its run() runs nothing. A function
// that throws is logged as an error line. Made and destroyed on any thread attached to the VM.
//
//   Engine::JavaRunnable hide([] { ... });          // a Java thread runs this
//   activity.CallVoid("runOnUiThread", hide);       // (Ljava/lang/Runnable;)V
#include <jni.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/java/JavaRef.h"

namespace Engine {

class JavaRunnable {
public:
    static constexpr std::string_view JavaSignature = "Ljava/lang/Runnable;";
    static constexpr const char* ClassName = "org/hotboot/engine/NativeRunnable";

    explicit JavaRunnable(std::function<void()> run);
    ~JavaRunnable();
    JavaRunnable(const JavaRunnable&) = delete;
    JavaRunnable& operator=(const JavaRunnable&) = delete;

    jobject get() const { return _object.get(); }

private:
    int64_t _handle;
    JavaRef _object;
};

}  // namespace Engine
