#pragma once
// The signals that end a command the way Ctrl-C does: SIGHUP (its terminal closed), SIGINT and
// SIGTERM. From construction on they are blocked in the calling thread, and so in every thread
// started after it (the engine's workers, the Java VM's, the managed runtime's): the command takes
// them itself, by Wait or once a frame by Take, and no handler that a runtime installs for them
// ever runs (the JVM's would call exit() while a frame runs). Construct it before the command
// starts any thread; while it lives, a stop signal that still reaches a thread started earlier
// is kept for Take rather than ending the process. The mask and the handlers are restored when
// it ends, and a signal that arrives after the last Take is dropped: the command is ending anyway.
//
//   StopSignals stopSignals;  // first, before any thread
//   runner.Run([&] { return stopSignals.Take() == 0; });
//
// Main thread only (the thread that constructs it).
#include <signal.h>

namespace App {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits for a stop signal and returns its number.
    int Wait();
    // The stop signal that has arrived since the last call, without waiting; 0 when none has.
    int Take();

    // What the signal means to the person who sent it: "interrupted" (SIGINT), "terminated"
    // (SIGTERM), "hung up: the terminal closed" (SIGHUP).
    static const char* Describe(int signal);

private:
    sigset_t _signals{};
    sigset_t _previousMask{};
    struct sigaction _previousActions[3]{};
};

}  // namespace App
