#pragma once
// The engine's threads: which there are, what runs on each, who owns it, and how work crosses
// to the main thread. This is the one page that says so; other headers say only "main thread
// only" or "any thread" and leave the rest to it.
//
// main                   The thread that created the live Engine::Runtime: the process's main
//                        thread in `hotboot run`, GoogleTest's thread in the tests (one runtime
//                        per test). All of the boot layer runs here, and every engine call not
//                        marked "any thread": the frame (Runtime::Frame, order in Runtime.h),
//                        scene objects, components and their callbacks, handles, routines,
//                        message delivery, the preference store, the platform services, archive
//                        loads, and the start, abort, handlers and completion of every file
//                        fetch, web request and HTTP transfer.
// network "hb-network"   One per HttpService, owned by it and joined by its Shutdown: libcurl's
//                        multi handle, every socket, the time-outs (read against the service's
//                        HttpClock), and the stream sinks (HttpStreamSink, HTTPFragmentSink), so
//                        that a large download's body is written and hashed here, not on the
//                        main thread. It also starts the waiting transfers of a lane (HttpLane)
//                        as others of the lane end, so a download list does not wait for frames.
// store "hb-store"       One WorkerThread per HttpService, owned by it and ended by its Shutdown
//                        after the network thread: the ends of the stream sinks that ask for it
//                        (HttpStreamSink::EndsOnStoreThread) — a download's file written (when
//                        kept in memory), checked and named — so that the network thread goes
//                        on meanwhile. A transfer keeps its lane place until its end has run
//                        here.
// file worker            FileFetcher's WorkerThread ("hb-files"): reads the local files of file
//                        fetches.
// archive worker         ContentArchives' WorkerThread ("hb-archives"): opens archive files and
//                        reads their central directory and index.
// object reader          ContentArchives' second WorkerThread ("hb-objects"): reads and inflates
//                        the objects of ContentArchive::LoadAsync, one at a time, and builds
//                        them; it shares each archive's zip with the main thread under the
//                        zip's lock, taken for one read step at a time. A batch thread
//                        (WorkerKind::Batch), like the background thread: waking it never
//                        preempts the main thread.
// hash workers           A few process-wide WorkerThreads ("hb-hash", pipeline/FileSink.cpp):
//                        compute the MD5 of large downloads (each file on one of them) from
//                        the bytes the network thread has written, beside the transfer; the
//                        network thread waits for them only at a body's end. They touch nothing
//                        but their files and digests.
// background             The Runtime's WorkerThread ("hb-background"), started on first use or
//                        ahead by Runtime::Prepare: blocking work the frame must not wait for
//                        (durable manifest writes, the update journal's appends, the first-run
//                        copies of packaged archives, deletes, the clean-up of stale download
//                        parts, the MD5 of archives already in W at an update's start, the
//                        read and MD5 of the logic's archive file before the logic runs) and
//                        work too long for a frame that touches nothing of the main thread's
//                        (building an update's download list from copies of the manifests,
//                        reading a manifest's text into its record, decoding the release keys),
//                        through Runtime::RunInBackground or, for a value that a routine waits
//                        for, ComputeInBackground (engine/runtime/BackgroundResult.h).
// audio device           SDL's audio thread, while AudioOutput (engine/audio) has a sound device
//                        open: the device's callback mixes the voices (AudioOutput::Mix) under
//                        the output's lock, which the main thread holds only to start, change,
//                        stop or read a voice. It touches nothing else.
// audio decoder          AudioOutput's WorkerThread ("hb-audio-decode", a batch thread): decodes
//                        the clips of the sources (WAV, Ogg Vorbis, Opus) from their bytes; the
//                        main thread reads each result under its job's lock in a later frame.
// link-handler reaper    Platform::OpenURL's detached thread: waits for the started handler to
//                        exit so that it leaves no zombie; it touches nothing else.
// managed runtime        Mono's own threads (its finalizer; none of them calls the engine) and
//                        the threads the game logic starts itself (System.Threading). A call of
//                        the managed face from a thread of the logic's own is refused with one
//                        error line (scripthost/FaceCalls.h), except the log, Engine.Json (the
//                        engine's JSON on values of the caller's own) and
//                        Engine.MainThread.Post, which hands work over through
//                        Runtime::PostToMainThread. The logic runs on the main thread otherwise.
//                        Any thread touches managed objects only inside an Engine::ManagedScope
//                        (engine/managed/ManagedScope.h), the runtime's GC-unsafe state.
// Java threads           The Java VM's (engine/java): on a device the activity's answers and its
//                        UI thread, on the desktop the embedded VM's own and the dev activity's
//                        ("hotboot-dev-answers", "hotboot-dev-ui"). They reach the boot layer
//                        only through Player.sendMessage, which posts to MessageQueue
//                        (JavaMessages.h); a JavaRunnable's function runs on the Java thread that
//                        runs it and hands its results over the same way. The UI thread's own
//                        work (the second half of the status-bar change, AndControl's runnable)
//                        touches only the Java objects it looks up itself.
//                        The VM is started with -Xrs, so none of them takes SIGHUP, SIGINT or
//                        SIGTERM; `hotboot run` blocks those before it starts any thread (every
//                        thread above inherits the mask) and takes them on the main thread
//                        between two frames (app/StopSignals.h).
// attached threads       Any engine thread that calls into Java is attached to the VM by its
//                        first call (JavaVm::Env, as a daemon under its own name) and detached
//                        when it ends. The main thread calls Java for the boot layer's requests.
//
// How work crosses to the main thread, always in order and always inside a frame:
// - MessageQueue::Post (any thread): the text reaches the named object's method in the frame's
//   first phase, in the order posted.
// - Runtime::PostToMainThread (any thread): the work runs at the start of the network-pump
//   phase, in the order posted. The file and archive workers complete their fetches and opens
//   this way, and the object reader its loads.
// - Runtime::RunInBackground(work, then): `work` runs on the background thread after every job
//   posted before it; `then` follows through PostToMainThread once `work` has returned.
// - The HTTP hand-over queue: the network thread puts each transfer that has news (headers, body,
//   progress, its end) on the service's ready list; HttpService::Pump, a FramePump, delivers the
//   news in the network-pump phase, in the order it happened. A body the main thread has not
//   taken yet pauses its transfer past a few MiB; a sink takes the body on the network thread.
// Each of these hand-overs also wakes the main thread's idle time between frames
// (Runtime::WakeMainThread), so that a real-time runner with early frames starts the next frame
// at once instead of at its steady rate.
// The other way, the main thread hands the network thread commands (add, remove, resume,
// limits) through the service's command queue and wakes it. No worker thread touches scene
// objects, handles, routines or hubs, and none waits for the main thread.
//
// Safe on any thread: MessageQueue::Post, Runtime::PostToMainThread, the log, the Json functions
// on values of their own, WriteFileDurably, WorkerThread::Post, RealTimeRunner::Stop (also from
// a signal handler), ManualHttpClock, and the Java bridge (engine/java).
//
// The check: in builds with HOTBOOT_THREAD_CHECKS (Debug builds and the asan and tsan presets)
// every main-thread-only entry point begins with ENGINE_CHECK_MAIN_THREAD(). A call from another
// thread prints the function and both threads and aborts: it is a programming error, not a
// condition to handle. While no runtime is alive there is no main thread and nothing is checked.
// Release builds compile the check away.
//
//   void Scene::Destroy(GameObject* object) {
//       ENGINE_CHECK_MAIN_THREAD();
//       ...
namespace Engine::Threads {

#if defined(HOTBOOT_THREAD_CHECKS)
inline constexpr bool Checked = true;
#else
inline constexpr bool Checked = false;
#endif

// The calling thread becomes the main thread (the Runtime's constructor), or, after
// ForgetMainThread (its destructor), there is none.
void BecomeMainThread();
void ForgetMainThread();

// True on the main thread, and on every thread while there is none.
bool OnMainThread();

// Names the calling thread ("hb-network"; at most 15 characters), for debuggers, `top -H` and
// the check's message.
void NameThisThread(const char* name);

// Where a check stands: the checking function's full signature, its file and line. The check's
// macro fills it in at the call site, so it works with every compiler the project builds with
// (clang 14 has no std::source_location over GCC 12's library).
struct CallSite {
    const char* function;
    const char* file;
    unsigned line;
};

// Prints which main-thread-only function was called on which thread, and aborts.
[[noreturn]] void MainThreadViolation(const CallSite& where);

inline void CheckMainThread(const CallSite& where) {
    if (!OnMainThread()) MainThreadViolation(where);
}

}  // namespace Engine::Threads

#if defined(HOTBOOT_THREAD_CHECKS)
#define ENGINE_CHECK_MAIN_THREAD() \
    ::Engine::Threads::CheckMainThread({__PRETTY_FUNCTION__, __FILE__, __LINE__})
#else
#define ENGINE_CHECK_MAIN_THREAD() static_cast<void>(0)
#endif
