#include "app/StopSignals.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <ctime>

namespace App {
namespace {

constexpr int Signals[] = {SIGHUP, SIGINT, SIGTERM};

// The thread that takes the signals, and a signal that reached it through Forward while it did
// not block it. Plain atomics, so that the handler may touch them.
std::atomic<pthread_t> g_taker{};
std::atomic<int> g_forwarded{0};

// Runs only on a thread that does not block the stop signals: one started before StopSignals,
// or one whose runtime unblocked them. The signal goes on to the taking thread, where it waits
// (blocked) for Wait or Take; on the taking thread itself it is kept for Take.
void Forward(int signal) {
    const pthread_t taker = g_taker.load();
    if (pthread_equal(pthread_self(), taker))
        g_forwarded.store(signal);
    else
        pthread_kill(taker, signal);
}

}  // namespace

StopSignals::StopSignals() {
    sigemptyset(&_signals);
    for (int signal : Signals) sigaddset(&_signals, signal);
    pthread_sigmask(SIG_BLOCK, &_signals, &_previousMask);
    g_taker.store(pthread_self());
    g_forwarded.store(0);
    struct sigaction action {};
    action.sa_handler = &Forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &action, &_previousActions[i]);
}

StopSignals::~StopSignals() {
    // Unblocked while Forward is still the handler: a signal pending now is dropped, not fatal.
    pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &_previousActions[i], nullptr);
}

int StopSignals::Wait() {
    if (int forwarded = g_forwarded.exchange(0)) return forwarded;
    int received = 0;
    while (sigwait(&_signals, &received) != 0) {
    }
    return received;
}

int StopSignals::Take() {
    const timespec none{};
    const int received = sigtimedwait(&_signals, nullptr, &none);
    if (received > 0) return received;
    return g_forwarded.exchange(0);
}

const char* StopSignals::Describe(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupted";
        case SIGTERM:
            return "terminated";
        case SIGHUP:
            return "hung up: the terminal closed";
        default:
            return "stopped by a signal";
    }
}

}  // namespace App
