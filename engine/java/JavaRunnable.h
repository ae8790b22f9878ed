#pragma once
// A java.lang.Runnable whose run() calls a C++ function: an object of the bridge's
// org.hotboot.engine.NativeRunnable, to hand to Java methods that take a Runnable
// (runOnUiThread). The function runs on whichever Java thread runs it, not on the main thread:
// it hands results to the main thread itself (MessageQueue::Post, Runtime::PostToMainThread).
// The Java object may outlive this: once this is destroyed, its run() runs nothing, unless the
// function was handed over to Java with KeepUntilRun (for a runnable that Java runs later, after
// the call that took it has returned). A function that throws is logged as an error line. Made
// and destroyed on any thread attached to the VM.
//
//   Engine::JavaRunnable hide([flags] { ... });     // a Java thread runs this; it holds its data
//   activity.CallVoid("runOnUiThread", hide);       // (Ljava/lang/Runnable;)V
//   hide.KeepUntilRun();                            // Java took it: it runs even after `hide` ends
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

    // Hands the function over to the Java object: it stays registered after this is destroyed,
    // until the Java object has run it once (then it is released; at once when it has run
    // already). Call it once the Java side has taken the runnable: if the call that hands it over
    // fails, this keeps ownership and its destruction releases the function. A runnable the Java
    // side never runs keeps its function for the life of the process.
    void KeepUntilRun();

private:
    int64_t _handle;
    bool _handedOver = false;
    JavaRef _object;
};

}  // namespace Engine
