#include "engine/managed/ManagedScope.h"

#include <cstdio>
#include <cstdlib>

#include "engine/managed/ManagedRuntime.h"

// The runtime's thread-state transitions: public functions of its embedding API whose header
// Debian's package does not install.
extern "C" {
void* mono_threads_enter_gc_unsafe_region(void** stackdata);
void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackdata);
}

namespace Engine {
namespace {

thread_local int depth = 0;

}  // namespace

// The runtime copies the stack between its own frame and the mark it is given, as the thread's
// saved state: the mark is a local of these two functions, whose frames carry no sanitizer
// redzones, so the copy reads only the runtime's frames and theirs. The copy is discarded when the
// thread turns GC-unsafe, and a thread that turns GC-safe holds no managed object afterwards.
[[gnu::no_sanitize_address, gnu::noinline]] ManagedScope::ManagedScope() {
    // Asked of the runtime in every scope, nested ones too: an internal call that an outer scope's
    // managed code makes runs GC-safe again, and only the runtime knows the thread's state. It
    // returns no cookie when the thread is GC-unsafe already, and for a thread it does not know.
    // Before the runtime has started its thread bookkeeping does not exist yet.
    ++depth;
    void* mark = nullptr;
    if (ManagedRuntime::Find()) _cookie = mono_threads_enter_gc_unsafe_region(&mark);
}

[[gnu::no_sanitize_address, gnu::noinline]] ManagedScope::~ManagedScope() {
    void* mark = nullptr;
    if (_cookie) mono_threads_exit_gc_unsafe_region(_cookie, &mark);
    --depth;
}

bool ManagedScope::Active() { return depth > 0; }

void ManagedScope::Violation(const char* function, const char* file, unsigned line) {
    std::fprintf(stderr,
                 "%s:%u: %s uses managed objects outside an Engine::ManagedScope: open one where "
                 "the managed pointers are got (engine/managed/ManagedScope.h)\n",
                 file, line, function);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Engine
