#pragma once
// A Java object the engine holds (the activity, its window, an object a Java method returned):
// a global reference and its class, whose method IDs are cached. Calls name the method and pass
// C++ values; the JNI signature comes from their types (JavaArguments.h). After every call a
// pending Java exception is taken and thrown as JavaError with its text, so a failed call never
// leaves the next one an exception. Any thread attached to the VM (JavaVm::Env attaches).
//
//   activity.CallVoid("login", std::string("guest"), int64_t{42}, 3);  // (Ljava/lang/String;JI)V
//   auto text = activity.Call<std::string>("getChannel");                // ()Ljava/lang/String;
#include <jni.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/java/JavaArguments.h"
#include "engine/java/JavaRef.h"
#include "engine/java/JavaVm.h"

namespace Engine {

class JavaClass;

class JavaObject {
public:
    static constexpr std::string_view JavaSignature = "Ljava/lang/Object;";

    JavaObject() = default;
    // Holds `object` (a local or global reference the caller keeps); nullptr gives a null one.
    JavaObject(JNIEnv* env, jobject object);

    jobject get() const { return _ref.get(); }
    bool IsNull() const { return !_ref; }
    // The object's class; throws JavaError for a null object.
    JavaClass& javaClass() const;

    // Calls the instance method `method` whose parameters are A... and whose result is R (void,
    // bool, int32_t, int64_t, std::string, JavaObject, or a type derived from JavaObject that
    // names the result's declared Java type: see JavaTypedObject). Throws JavaError when the
    // object is null, the class has no such method, or the method throws.
    template <class R = void, class... A>
    R Call(std::string_view method, const A&... args) const;
    template <class... A>
    void CallVoid(std::string_view method, const A&... args) const {
        Call<void>(method, args...);
    }

private:
    jmethodID Prepare(JNIEnv* env, std::string_view method, std::string_view signature) const;
    // After a call: throws the pending exception, naming the method.
    void Check(JNIEnv* env, std::string_view method) const;

    JavaRef _ref;
    std::shared_ptr<JavaClass> _class;
};

// A JavaObject whose declared Java type is `Signature` ("Landroid/view/Window;"), for methods
// that take or return that type rather than Object:
//
//   using AndroidWindow = Engine::JavaTypedObject<"Landroid/view/Window;">;
//   AndroidWindow window = activity.Call<AndroidWindow>("getWindow");  // ()Landroid/view/Window;
template <size_t N>
struct JavaTypeName {
    constexpr JavaTypeName(const char (&text)[N]) {  // NOLINT(google-explicit-constructor)
        for (size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    char chars[N]{};
};

template <JavaTypeName Signature>
class JavaTypedObject : public JavaObject {
public:
    static constexpr std::string_view JavaSignature{Signature.chars, sizeof(Signature.chars) - 1};
    using JavaObject::JavaObject;
};

template <class R, class... A>
R JavaObject::Call(std::string_view method, const A&... args) const {
    static const std::string signature = JavaMethodSignature<R, A...>();
    JNIEnv* env = JavaVm::Instance().Env();
    jmethodID id = Prepare(env, method, signature);
    JavaArguments arguments(env);
    (arguments.Add(args), ...);
    const jvalue* values = arguments.values();
    if constexpr (std::is_void_v<R>) {
        env->CallVoidMethodA(get(), id, values);
        Check(env, method);
    } else if constexpr (std::is_same_v<R, bool>) {
        jboolean result = env->CallBooleanMethodA(get(), id, values);
        Check(env, method);
        return result == JNI_TRUE;
    } else if constexpr (std::is_same_v<R, int32_t>) {
        jint result = env->CallIntMethodA(get(), id, values);
        Check(env, method);
        return result;
    } else if constexpr (std::is_same_v<R, int64_t>) {
        jlong result = env->CallLongMethodA(get(), id, values);
        Check(env, method);
        return result;
    } else if constexpr (std::is_same_v<R, std::string>) {
        JavaLocalRef<jstring> result(
            env, static_cast<jstring>(env->CallObjectMethodA(get(), id, values)));
        Check(env, method);
        return FromJavaString(env, result.get());
    } else {
        static_assert(std::is_base_of_v<JavaObject, R>,
                      "no such result type (see JavaArguments.h)");
        JavaLocalRef<jobject> result(env, env->CallObjectMethodA(get(), id, values));
        Check(env, method);
        return R(env, result.get());
    }
}

}  // namespace Engine
