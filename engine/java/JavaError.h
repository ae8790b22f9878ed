#pragma once
// A failed call into Java as a C++ error: what the engine tried, and the Java exception's own
// text (its toString(), e.g. "java.lang.NoSuchMethodError: nope"). Every call of the Java bridge
// checks for a pending exception right after the JNI call, clears it and throws this, so the
// next call starts clean; the engine catches it at its boundaries like any other failure.
//
//   try { activity.CallVoid("login", uid); }
//   catch (const Engine::JavaError& e) { Log::Error(e.what()); }   // "... login: java.lang..."
#include <jni.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace Engine {

class JavaError : public std::runtime_error {
public:
    // `what` says what was tried; `javaText` is the exception's toString() (empty when the
    // failure came from the bridge itself, not from a Java exception).
    JavaError(const std::string& what, std::string javaText = {})
        : std::runtime_error(javaText.empty() ? what : what + ": " + javaText),
          _javaText(std::move(javaText)) {}
    const std::string& javaText() const { return _javaText; }

private:
    std::string _javaText;
};

// After a JNI call: when a Java exception is pending, takes it (ExceptionOccurred, then
// ExceptionClear) and throws a JavaError with `what` and the exception's toString().
void ThrowIfJavaException(JNIEnv* env, std::string_view what);

}  // namespace Engine
