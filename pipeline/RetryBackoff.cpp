/*
 * Repeats a failing step after growing, partly random waits and has a notice shown once failures
 * pile up. Failed stores the attempt and sets a timer; the timer or RetryNow takes the attempt out
 * before running it, so each stored attempt runs at most once. Succeeded, RetryNow, Cancel and the
 * destructor all withdraw the notice.
 */
#include "pipeline/RetryBackoff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "boot/TimerMgr.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/DownLoadManager.h"

namespace Downloader {

const char* NameOf(eFailReason reason) {
    switch (reason) {
        case eFailReason::NoConnection:
            return "NoConnection";
        case eFailReason::ServerError:
            return "ServerError";
        case eFailReason::Damaged:
            return "Damaged";
        case eFailReason::NoSpace:
            return "NoSpace";
        case eFailReason::NotWritable:
            return "NotWritable";
    }
    return "?";
}

float BackoffPlan::Delay(int failures, float first, const std::function<int(int, int)>& random) {
    // The first failure waits exactly the first delay, with no random part.
    if (failures <= 1 || !(first > 0)) return std::max(first, 0.0f);
    // A first delay above the ceiling is kept, not shortened.
    const float ceiling = std::max(CeilingSeconds, first);
    // Doubling stops at the ceiling long before the exponent could overflow a float.
    const float cap =
        std::min(ceiling, first * std::exp2(static_cast<float>(std::min(failures, 32) - 1)));
    // With a first delay of 2 s and 3 failures the cap is 2 * 4 = 8 s, if the ceiling allows it,
    // and the draw gets the bounds 4000 and 8001.
    const int capMs = static_cast<int>(std::lround(cap * 1000.0f));
    const int halfMs = capMs / 2;
    return static_cast<float>(random(halfMs, capMs + 1)) / 1000.0f;
}

RetryBackoff::RetryBackoff(float firstDelay) : _firstDelay(firstDelay), _nextDelay(firstDelay) {}

RetryBackoff::~RetryBackoff() {
    TimerMgr::Stop(std::exchange(_timer, {}));
    Withdraw();
}

void RetryBackoff::DrawNextDelay() {
    _nextDelay = BackoffPlan::Delay(_failures + 1, _firstDelay, [](int low, int high) {
        return Engine::Runtime::Current().platform().RandomRange(low, high);
    });
}

float RetryBackoff::Failed(eFailReason reason, std::function<void()> attempt, Engine::OwnerId owner,
                           int noticeAfter, uint64_t bytesToFree) {
    ENGINE_CHECK_MAIN_THREAD();
    // Taken before the redraw below, which already prepares the wait for the failure after this
    // one.
    const float delay = _nextDelay;
    ++_failures;
    DrawNextDelay();
    TimerMgr::Stop(std::exchange(_timer, {}));
    _attempt = std::move(attempt);
    // The timer reaches the backoff weakly: it may be gone (its step replaced) when it fires.
    _timer = TimerMgr::SetTimeout(
        [ref = _anchor.Ref()] {
            RetryBackoff* self = ref.Get();
            if (!self) return;
            // The handle is cleared before the attempt runs, because the attempt may call Failed
            // and store a new timer.
            self->_timer = {};
            if (auto run = std::exchange(self->_attempt, nullptr)) run();
        },
        delay, owner);
    if (_failures >= noticeAfter)
        DownLoadManager::Instance().ShowFailure(_anchor.Ref(), reason, bytesToFree);
    return delay;
}

void RetryBackoff::Succeeded() {
    ENGINE_CHECK_MAIN_THREAD();
    _failures = 0;
    _nextDelay = _firstDelay;
    Withdraw();
}

// The failure count stays, so another failure still lengthens the wait.
void RetryBackoff::RetryNow() {
    ENGINE_CHECK_MAIN_THREAD();
    Withdraw();
    TimerMgr::Stop(std::exchange(_timer, {}));
    // From a local: the attempt may fail at once and schedule the next one here.
    if (auto run = std::exchange(_attempt, nullptr)) run();
}

void RetryBackoff::Cancel() {
    TimerMgr::Stop(std::exchange(_timer, {}));
    _attempt = nullptr;
    Withdraw();
}

void RetryBackoff::Withdraw() {
    // Without a manager there is no notice to withdraw.
    if (DownLoadManager* manager = DownLoadManager::Existing()) manager->WithdrawFailure(this);
}

std::string SecondsText(float seconds) {
    const float rounded = std::round(seconds * 100.0f) / 100.0f;
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2).ptr;
    std::string result(text, end);
    // "5.00" -> "5", "7.50" -> "7.5"
    while (!result.empty() && result.back() == '0') result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
    return result;
}

}  // namespace Downloader
