#pragma once
// While a ManagedScope lives, the calling thread may hold and touch managed objects: raw object,
// string and array pointers, the calls that make them, and calls into managed code.
//
// The runtime (Mono, in its default hybrid suspend mode and in coop mode) keeps native code in a
// "GC-safe" state, outside the collector's view: an allocation there that begins a collection
// aborts the process, and in coop mode a collection begun by another thread does not see the
// objects this thread holds. A scope moves the thread into the GC-unsafe state, where the
// collector treats it like managed code: it waits for the thread (until the scope ends, or the
// managed code it calls reaches a safe point), sees and pins the objects on its stack, and a
// collection the thread begins itself runs as it should. In preemptive mode a scope changes
// nothing.
//
//   Engine::ManagedScope scope;               // from here to the end of the block
//   MonoString* text = Engine::ToManagedString(reply);
//   Engine::ManagedDomain::Invoke(method, target, args);
//
// The rules, checked in builds with thread checks: a raw managed pointer lives only inside a
// scope, from where it is got to its last use; what outlives the scope is held by a GC handle
// (scripthost's ManagedRef). The engine's functions that take or return raw managed pointers
// (ToManagedString, ManagedDomain::Invoke, ...) require a scope of the caller's; those that only
// look up or load metadata take one of their own. Keep a scope short: in coop mode another
// thread's collection waits until it ends, or until managed code called from it reaches a safe
// point (an internal call's scope lasts as long as the call). Inside one, never wait for a thread
// of the logic's own: it may be waiting for that collection.
//
// Scopes nest; an inner one costs a look at the thread's state. Any thread the runtime knows (the
// main thread once the runtime has started, the logic's own threads, a thread inside an internal
// call) may open one; on a thread the runtime does not know, or before it has started, a scope
// only counts for the check. A scope ends on the thread that made it: it lives on its stack (it
// cannot be copied, moved or allocated).
namespace Engine {

class ManagedScope {
public:
    ManagedScope();
    ~ManagedScope();
    ManagedScope(const ManagedScope&) = delete;
    ManagedScope& operator=(const ManagedScope&) = delete;
    static void* operator new(decltype(sizeof 0)) = delete;
    static void* operator new[](decltype(sizeof 0)) = delete;

    // True while the calling thread is inside a scope.
    static bool Active();

    // A mistake of the caller's: a managed pointer used outside a scope. Prints the function and
    // aborts.
    [[noreturn]] static void Violation(const char* function, const char* file, unsigned line);

private:
    void* _cookie = nullptr;  // the runtime's, to undo the change of state; null: none made
};

}  // namespace Engine

#if defined(HOTBOOT_THREAD_CHECKS)
#define ENGINE_CHECK_MANAGED_SCOPE()  \
    (::Engine::ManagedScope::Active() \
         ? static_cast<void>(0)       \
         : ::Engine::ManagedScope::Violation(__PRETTY_FUNCTION__, __FILE__, __LINE__))
#else
#define ENGINE_CHECK_MANAGED_SCOPE() static_cast<void>(0)
#endif
