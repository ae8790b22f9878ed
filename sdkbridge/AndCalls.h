#pragma once
// The activity's Java methods as typed calls, made from their table (sdkbridge/AndCalls.def):
// AndCalls::InitAnd is the method "InitAnd" with the parameters (String, String), and Call passes
// exactly those types, so the JNI signature the engine makes from them is the row's.
//
//   AndCalls::Call(activity, AndCalls::AddCalendarEvent, title, des, time, previousDate);
//
// ForEach walks the rows (an Android session checks its activity class against them, and the
// tests the dev activity). Any thread attached to the VM, as Engine::JavaObject.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/java/JavaArguments.h"
#include "engine/java/JavaObject.h"
#include "engine/java/JavaRunnable.h"

namespace Platform::And {

// The activity's window, as getWindow returns it (the status-bar change calls its setFlags).
using AndroidWindow = Engine::JavaTypedObject<"Landroid/view/Window;">;

namespace AndCalls {

// The C++ type of each parameter and result token of the table.
namespace Types {
using Void = void;
using String = std::string;
using Long = int64_t;
using Int = int32_t;
using Runnable = Engine::JavaRunnable;
using Window = AndroidWindow;
}  // namespace Types

// Each type's name in a Java declaration, for messages.
template <class T>
constexpr std::string_view JavaName() {
    if constexpr (std::is_void_v<T>)
        return "void";
    else if constexpr (std::is_same_v<T, std::string>)
        return "String";
    else if constexpr (std::is_same_v<T, int64_t>)
        return "long";
    else if constexpr (std::is_same_v<T, int32_t>)
        return "int";
    else if constexpr (std::is_same_v<T, Engine::JavaRunnable>)
        return "Runnable";
    else if constexpr (std::is_same_v<T, AndroidWindow>)
        return "android.view.Window";
    else
        static_assert(sizeof(T) == 0, "give the table's new type its Java name here");
}

// One method of the activity with the result R and the parameters A....
template <class R, class... A>
struct JavaCall {
    const char* name;
    // "(Ljava/lang/String;I)V"
    static std::string Signature() { return Engine::JavaMethodSignature<R, A...>(); }
    // "void WXSendImg(String, int)"
    std::string Declaration() const {
        std::string text = std::string(JavaName<R>()) + " " + name + "(";
        bool first = true;
        ((text += first ? "" : ", ", text += JavaName<A>(), first = false), ...);
        return text + ")";
    }
};

// The call of a row written as `R, void, T1, T2 ...` (each AND_ARG adds ", T").
template <class R, class Void, class... A>
struct CallOf {
    static_assert(std::is_void_v<Void>);
    using Type = JavaCall<R, A...>;
};

#define AND_ARG(type, name) , Types::type
#define AND_QUERY(result, method, parameters) \
    inline constexpr CallOf<Types::result, void parameters>::Type method{#method};
#define AND_CALL(method, parameters) \
    inline constexpr CallOf<void, void parameters>::Type method{#method};
#include "sdkbridge/AndCalls.def"
#undef AND_CALL
#undef AND_QUERY
#undef AND_ARG

// Calls the row's method on `activity` with arguments of its parameter types; its result, if it
// has one. Throws Engine::JavaError as JavaObject::Call does.
template <class R, class... A>
R Call(const Engine::JavaObject& activity, const JavaCall<R, A...>& call,
       const std::type_identity_t<A>&... args) {
    return activity.Call<R, A...>(call.name, args...);
}

// Calls visit(row) with every row's JavaCall, in the table's order.
template <class Visit>
void ForEach(Visit&& visit) {
#define AND_ARG(type, name)
#define AND_QUERY(result, method, parameters) visit(method);
#define AND_CALL(method, parameters) visit(method);
#include "sdkbridge/AndCalls.def"
#undef AND_CALL
#undef AND_QUERY
#undef AND_ARG
}

}  // namespace AndCalls
}  // namespace Platform::And
