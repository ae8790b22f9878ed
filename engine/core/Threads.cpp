/*
 * Remembers one thread as the main thread in an atomic id and compares callers with it.
 * BecomeMainThread sets the id, ForgetMainThread puts back the default one, and OnMainThread may
 * read it from any thread meanwhile. The kernel thread id is kept beside it for the message that
 * MainThreadViolation prints before aborting.
 */
#include "engine/core/Threads.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace Engine::Threads {
namespace {

// Read by every thread that passes a check, written only by the runtime's constructor and
// destructor; a default id names no thread.
std::atomic<std::thread::id> g_main{};
std::atomic<pid_t> g_mainTid{0};

std::string NameOfThisThread() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "?";
    return name;
}

}  // namespace

void BecomeMainThread() {
    // Stored before g_main, whose release store publishes it: a thread that reads the new main id
    // with acquire also sees this number.
    g_mainTid.store(::gettid(), std::memory_order_relaxed);
    g_main.store(std::this_thread::get_id(), std::memory_order_release);
}

void ForgetMainThread() { g_main.store(std::thread::id{}, std::memory_order_release); }

bool OnMainThread() {
    const std::thread::id main = g_main.load(std::memory_order_acquire);
    return main == std::thread::id{} || main == std::this_thread::get_id();
}

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void MainThreadViolation(const CallSite& where) {
    std::fprintf(stderr,
                 "hotboot: thread check failed: %s (%s:%u) is main-thread only, but was called on "
                 "thread %d \"%s\"; the main thread, which created the engine runtime, is thread "
                 "%d. engine/core/Threads.h says what runs where and how to hand work to the main "
                 "thread.\n",
                 where.function, where.file, where.line, static_cast<int>(::gettid()),
                 NameOfThisThread().c_str(),
                 static_cast<int>(g_mainTid.load(std::memory_order_relaxed)));
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace Engine::Threads
