/*
 * Turns a pending Java exception into a C++ JavaError. ThrowIfJavaException takes the exception
 * out of the VM, lets DescribeThrowable ask it for its text, and throws. The order matters:
 * calling toString() is not allowed while an exception is pending, so the clear comes first and
 * the local reference keeps the throwable reachable.
 */
#include "engine/java/JavaError.h"

#include "engine/java/JavaLocalRef.h"
#include "engine/java/JavaString.h"

namespace Engine {
namespace {

// The exception's toString(), or a fixed text when even that fails.
std::string DescribeThrowable(JNIEnv* env, jthrowable throwable) {
    JavaLocalRef<jclass> objectClass(env, env->FindClass("java/lang/Object"));
    if (env->ExceptionCheck() || !objectClass) {
        env->ExceptionClear();
        return "(a Java exception that could not be described)";
    }
    jmethodID toString = env->GetMethodID(objectClass.get(), "toString", "()Ljava/lang/String;");
    if (env->ExceptionCheck() || !toString) {
        env->ExceptionClear();
        return "(a Java exception that could not be described)";
    }
    JavaLocalRef<jstring> text(env,
                               static_cast<jstring>(env->CallObjectMethod(throwable, toString)));
    // toString() is Java code and can itself throw. That second exception is cleared too, so it
    // does not stay pending behind the JavaError.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return "(a Java exception whose toString() threw)";
    }
    return FromJavaString(env, text.get());
}

}  // namespace

void ThrowIfJavaException(JNIEnv* env, std::string_view what) {
    if (!env->ExceptionCheck()) return;
    JavaLocalRef<jthrowable> throwable(env, env->ExceptionOccurred());
    env->ExceptionClear();
    throw JavaError(std::string(what), DescribeThrowable(env, throwable.get()));
}

}  // namespace Engine
