/*
 * The untemplated half of a Java call: JavaObject::Call gets the method's ID from Prepare before
 * the JNI call and passes through Check after it. A null object has no class, so a missing class
 * is how both javaClass and Prepare recognise one.
 */
#include "engine/java/JavaObject.h"

#include "engine/java/JavaClass.h"
#include "engine/java/JavaError.h"

namespace Engine {

JavaObject::JavaObject(JNIEnv* env, jobject object)
    : _ref(env, object), _class(object ? JavaClass::Of(env, object) : nullptr) {}

JavaClass& JavaObject::javaClass() const {
    if (!_class) throw JavaError("a null Java object has no class");
    return *_class;
}

jmethodID JavaObject::Prepare(JNIEnv* env, std::string_view method,
                              std::string_view signature) const {
    if (!_class)
        throw JavaError("calling " + std::string(method) + std::string(signature) +
                        " on a null Java object");
    return _class->MethodId(env, method, signature);
}

void JavaObject::Check(JNIEnv* env, std::string_view method) const {
    // Tested here as well, so that a call that succeeded does not build the message.
    if (env->ExceptionCheck())
        ThrowIfJavaException(
            env, "the Java method " + _class->name() + "." + std::string(method) + " threw");
}

}  // namespace Engine
