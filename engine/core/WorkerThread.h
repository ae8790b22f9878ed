#pragma once
// One background thread that runs posted jobs in order — how engine pieces keep blocking work
// (local file reads, archive opening) off the main thread. Jobs hand their results back with
// Runtime::PostToMainThread. The destructor lets the running job finish, drops the jobs not yet
// started, and joins the thread; Drain() first when the queued jobs must run too. Which workers
// there are and what they run: engine/core/Threads.h.
#include <sched.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "engine/core/ThreadAnnotations.h"
#include "engine/core/Threads.h"

namespace Engine {

// How a worker shares the CPU with the main thread.
enum class WorkerKind {
    Normal,
    // Long CPU-bound jobs (reading and inflating large objects, hashing whole files): the
    // thread runs as a batch thread, which the scheduler does not let preempt a running thread
    // when it wakes up. Otherwise posting a job can cost the posting frame the job's first
    // milliseconds, when the woken worker takes the main thread's core on a busy machine.
    Batch,
};

class WorkerThread {
public:
    // `name` (at most 15 characters) names the thread for debuggers and the thread check.
    explicit WorkerThread(const char* name, WorkerKind kind = WorkerKind::Normal)
        : _thread([this, name, kind] {
              Threads::NameThisThread(name);
              if (kind == WorkerKind::Batch) {
                  // Same share of the CPU, no preemption on wake-up; where the call fails the
                  // thread simply stays a normal one.
                  sched_param unused{};
                  sched_setscheduler(0, SCHED_BATCH, &unused);
              }
              Work();
          }) {}
    ~WorkerThread() {
        {
            MutexLock lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Any thread.
    void Post(std::function<void()> job) {
        {
            MutexLock lock(_mutex);
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
    }

    // Waits until every job posted so far has run (not from a job).
    void Drain() {
        MutexLock lock(_mutex);
        while (!_jobs.empty() || _busy) lock.Wait(_idle);
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                MutexLock lock(_mutex);
                _busy = false;
                if (_jobs.empty()) _idle.notify_all();
                while (!_stopping && _jobs.empty()) lock.Wait(_wake);
                if (_stopping) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
                _busy = true;
            }
            job();
        }
    }

    Mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    bool _busy GUARDED_BY(_mutex) = false;
    std::deque<std::function<void()>> _jobs GUARDED_BY(_mutex);
    bool _stopping GUARDED_BY(_mutex) = false;
    std::thread _thread;  // last: starts after the rest is ready
};

}  // namespace Engine
