#pragma once
// The C++ types the Java bridge passes to and takes from Java methods, and the JNI signatures it
// builds from them, so that a call names only the method:
//
//   std::string / std::string_view / const char*   String   Ljava/lang/String;
//   int64_t                                          long     J
//   int32_t                                          int      I
//   bool                                             boolean  Z
//   JavaObject                                       Object   Ljava/lang/Object;
//   JavaRunnable                                     Runnable Ljava/lang/Runnable;
//   JavaTypedObject<"Landroid/view/Window;">         Window   Landroid/view/Window;
//   void (result only)                                        V
//
// e.g. (String, String, long, int) → "(Ljava/lang/String;Ljava/lang/String;JI)V". A type of its
// own says its Java type with a static `JavaSignature`. Strings go as UTF-16 (JavaString.h).
#include <jni.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/java/JavaLocalRef.h"
#include "engine/java/JavaString.h"

namespace Engine {

template <class T>
inline constexpr bool IsJavaStringArgument =
    std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, std::nullptr_t>;

template <class T>
constexpr std::string_view JavaTypeSignature() {
    if constexpr (std::is_void_v<T>) {
        return "V";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "Z";
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return "I";
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return "J";
    } else if constexpr (IsJavaStringArgument<T>) {
        return "Ljava/lang/String;";
    } else if constexpr (requires { T::JavaSignature; }) {
        return T::JavaSignature;
    } else {
        static_assert(sizeof(T) == 0, "no Java type for this C++ type (see JavaArguments.h)");
    }
}

template <class R, class... A>
std::string JavaMethodSignature() {
    std::string signature = "(";
    (signature.append(JavaTypeSignature<std::decay_t<A>>()), ...);
    signature += ")";
    signature.append(JavaTypeSignature<R>());
    return signature;
}

// A call's arguments as JNI values; the strings made for it live as long as this does.
class JavaArguments {
public:
    explicit JavaArguments(JNIEnv* env) : _env(env) {}

    template <class T>
    void Add(const T& value) {
        jvalue v{};
        if constexpr (std::is_same_v<T, bool>) {
            v.z = value ? JNI_TRUE : JNI_FALSE;
        } else if constexpr (std::is_same_v<T, int32_t>) {
            v.i = value;
        } else if constexpr (std::is_same_v<T, int64_t>) {
            v.j = value;
        } else if constexpr (IsJavaStringArgument<T>) {
            _strings.push_back(ToJavaString(_env, std::string_view(value)));
            v.l = _strings.back().get();
        } else {
            v.l = value.get();
        }
        _values.push_back(v);
    }

    const jvalue* values() const { return _values.data(); }

private:
    JNIEnv* _env;
    std::vector<jvalue> _values;
    std::vector<JavaLocalRef<jstring>> _strings;
};

}  // namespace Engine
