#pragma once
// Clang's thread-safety annotations, and a mutex that carries them. A field that two threads
// touch names its lock in its declaration, and the clang-tsa build (-Wthread-safety -Werror)
// rejects an access without it:
//
//   Engine::Mutex _mutex;
//   std::vector<Job> _jobs GUARDED_BY(_mutex);
//   void Post(Job job) { Engine::MutexLock lock(_mutex); _jobs.push_back(std::move(job)); }
//
// libstdc++'s std::mutex has no annotations, hence the wrapper. A condition variable waits on a
// MutexLock (std::condition_variable, through the std::unique_lock the lock holds); write the
// wait's predicate as a loop in the locked scope, where the analysis sees the lock held:
//
//   while (!_ready) lock.Wait(_changed);
//
// On GCC the macros expand to nothing and Mutex is a std::mutex with another spelling.
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define HOTBOOT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HOTBOOT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) HOTBOOT_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY HOTBOOT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) HOTBOOT_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) HOTBOOT_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) HOTBOOT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) HOTBOOT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) HOTBOOT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) HOTBOOT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS HOTBOOT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Engine {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { _mutex.lock(); }
    void Unlock() RELEASE() { _mutex.unlock(); }

private:
    friend class MutexLock;
    std::mutex _mutex;
};

// Holds a Mutex for its scope; Unlock() lets it go early (and Lock() takes it again).
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : _lock(mutex._mutex) {}
    ~MutexLock() RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Lock() ACQUIRE() { _lock.lock(); }
    void Unlock() RELEASE() { _lock.unlock(); }

    // Releases the mutex while waiting for a notification (or a spurious wake-up) and holds it
    // again on return.
    void Wait(std::condition_variable& changed) { changed.wait(_lock); }
    // Likewise, until `deadline` at the latest; false once the deadline has passed.
    template <class Clock, class Duration>
    bool WaitUntil(std::condition_variable& changed,
                   std::chrono::time_point<Clock, Duration> deadline) {
        return changed.wait_until(_lock, deadline) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> _lock;
};

}  // namespace Engine
