#pragma once
// The retry schedule of one boot step that reads or downloads from a server (the remote
// configuration, a manifest, a download list), and what the player is told when it keeps
// failing.
//
// The first retry of a step comes after the step's first delay (5 s for the reads, the
// download settings' delay for the lists). Each further failure of the same step doubles the
// ceiling of the wait (up to CeilingSeconds) and draws the wait between half of it and all of it
// (equal jitter) from the engine's random source, so a million clients that lost their server at
// the same moment do not come back in lock-step. A success resets the schedule.
//
// From the NoticeAfter-th failure in a row on (the first, for a step that the player must mend,
// such as a full disk), the step's failure is the one the loading screen shows
// (DownLoadManager::Failure(): the reason, and for a full disk the bytes to free), with a button
// that calls RetryNow: the dialog goes, and the pending attempt runs at once instead of at its
// time. The schedule goes on meanwhile: a step that mends by itself (the server comes back)
// withdraws its notice.
//
//   RetryBackoff _backoff{RetryDelaySeconds};
//   float wait = _backoff.Failed(eFailReason::NoConnection, [this] { Read(); }, ownerTag());
//   ... on success: _backoff.Succeeded();
//
// Owned by its step: destroying it stops the pending attempt and withdraws its notice. The
// attempt holds what it needs itself (a weak binding, an owner tag): it runs on the timer
// service. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/WeakAnchor.h"

namespace Downloader {

// Remote reads that fail are tried again first after this many seconds of game time, then as
// RetryBackoff says, without limit.
inline constexpr float RetryDelaySeconds = 5.0f;

// Why a step failed, in the words a player can act on.
enum class eFailReason : int32_t {
    NoConnection,  // no answer: no network, the server unreachable or silent
    ServerError,   // the server answered with an error status
    Damaged,       // what arrived is not what the release says (digest, signature, format)
    NoSpace,       // the data folder's disk is full
    NotWritable,   // the data folder cannot be written
};

// "NoConnection", ... for log lines and tests.
const char* NameOf(eFailReason reason);

// The failure the loading screen shows now.
struct FailureNotice {
    eFailReason reason = eFailReason::NoConnection;
    uint64_t bytesToFree = 0;  // NoSpace: how much more must be free before the step can go on
    uint64_t serial = 0;       // a new number for every notice shown, so a screen sees a new one
};

// How the wait of a step's failures grows. The wait after failure n (1, 2, ...): `first` for n = 1;
// else, with c = min(first * 2^(n-1), max(CeilingSeconds, first)), a wait in [c/2, c], drawn from
// `random` (Engine::Platform::RandomRange), in whole milliseconds.
struct BackoffPlan {
    static constexpr float CeilingSeconds = 60.0f;
    static float Delay(int failures, float first, const std::function<int(int, int)>& random);
};

class RetryBackoff {
public:
    static constexpr int NoticeAfter = 3;

    // `firstDelay`: the designed wait before the first retry, in seconds of game time.
    explicit RetryBackoff(float firstDelay);
    ~RetryBackoff();
    RetryBackoff(const RetryBackoff&) = delete;
    RetryBackoff& operator=(const RetryBackoff&) = delete;

    // The wait the next failure will get (drawn in advance, so a log line written before the
    // failure is counted names the wait that follows).
    float NextDelay() const { return _nextDelay; }

    // Counts a failed attempt for `reason` and schedules `attempt` after NextDelay() of game
    // time, replacing an attempt still pending; returns that wait. From the `noticeAfter`-th
    // failure in a row on, the failure is shown (with `bytesToFree` for NoSpace).
    float Failed(eFailReason reason, std::function<void()> attempt, Engine::OwnerId owner = {},
                 int noticeAfter = NoticeAfter, uint64_t bytesToFree = 0);
    // The step went through: the count starts again and the notice goes (an attempt still
    // pending, of another part of the step, stays).
    void Succeeded();
    // Runs the pending attempt now (the player's Retry), withdrawing the notice; nothing when
    // none is pending.
    void RetryNow();
    // Stops the pending attempt and withdraws the notice; the count stays.
    void Cancel();

    int failures() const { return _failures; }
    float firstDelay() const { return _firstDelay; }

private:
    void Withdraw();
    void DrawNextDelay();

    float _firstDelay;
    float _nextDelay;
    int _failures = 0;
    std::function<void()> _attempt;  // the pending one
    Engine::RoutineHandle _timer;
    Engine::WeakAnchor<RetryBackoff> _anchor{this};  // last: destroyed first
};

// The seconds of a wait as log lines give them: "5", "7.25" (at most two decimals).
std::string SecondsText(float seconds);

}  // namespace Downloader
