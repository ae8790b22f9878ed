/*
 * Hands out download tasks up to a limit, turns received bytes into a speed, and holds the failure
 * notice and the size question until they are withdrawn, answered or replaced. Both refer weakly
 * to the backoff or task they came from, so that owner may go first. Each new notice or question
 * takes a fresh serial number, even when its content is the same as before.
 */
#include "pipeline/DownLoadManager.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/io/HTTPRequest.h"
#include "pipeline/DownLoadTask.h"

namespace Downloader {

DownLoadManager& DownLoadManager::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_instance) _instance = new DownLoadManager();
    return *_instance;
}

void DownLoadManager::DestroyInstance() {
    ENGINE_CHECK_MAIN_THREAD();
    delete _instance;
    _instance = nullptr;
}

void DownLoadManager::Initial() {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::HTTPRequest::SetMaxConnectionPerServer(_bMaxDownLoadCount);
}

void DownLoadManager::CountBytes(uint64_t bytes) {
    _figures.bytesDone += bytes;
    _speedBytes += bytes;
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means that no measurement has begun: the first bytes start the clock and
    // stay in the sum.
    if (_speedSince == std::chrono::steady_clock::time_point{}) {
        _speedSince = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - _speedSince).count();
    // Short spans keep adding up, which steadies the figure: 300000 bytes over 0.6 s give 500000
    // bytes per second, and then a new span starts from zero.
    if (seconds < 0.5) return;
    _figures.bytesPerSecond = static_cast<double>(_speedBytes) / seconds;
    _speedSince = now;
    _speedBytes = 0;
}

std::unique_ptr<DownLoadTask> DownLoadManager::GetDownLoadTask() {
    ENGINE_CHECK_MAIN_THREAD();
    // The count rises when a task starts its list, not here. With a limit of 2, a count of 2 still
    // gives a task and 3 gives nullptr.
    if (currentDownLoadCount > static_cast<int>(_bMaxDownLoadCount)) return nullptr;
    return std::make_unique<DownLoadTask>();
}

std::optional<uint64_t> DownLoadSettings::FreeBytesOf(const std::string& folder) {
    struct statvfs info {};
    // Unknown is reported as nullopt, not 0, which would read as a full disk.
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // The blocks an unprivileged process may use: a root reserve is no room for the game.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

void DownLoadManager::ShowFailure(Engine::WeakRef<RetryBackoff> from, eFailReason reason,
                                  uint64_t bytesToFree) {
    _failing = from;
    _failure = FailureNotice{reason, bytesToFree, ++_failureSerial};
}

void DownLoadManager::WithdrawFailure(const RetryBackoff* from) {
    // A step that recovers must not remove the notice of another step.
    if (!_failure || _failing.Get() != from) return;
    _failure.reset();
    _failing = {};
}

void DownLoadManager::RetryFailedNow() {
    ENGINE_CHECK_MAIN_THREAD();
    // Taken before the notice is cleared, and RetryNow runs last, so a notice raised during the
    // retry is not wiped.
    RetryBackoff* const from = _failing.Get();
    _failure.reset();
    _failing = {};
    if (from) from->RetryNow();
}

namespace {

// Bytes as the loading screen's lines give them: binary megabytes with one decimal.
std::string MegabytesText(uint64_t bytes) {
    char text[32];
    // For example, 1572864 bytes become "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

void DownLoadManager::Ask(uint64_t bytes, uint64_t above, Engine::WeakRef<DownLoadTask> task,
                          std::function<void()> start) {
    ENGINE_CHECK_MAIN_THREAD();
    _question = SizeQuestion{bytes, above, ++_questionSerial};
    _questionTask = task;
    _questionStart = std::move(start);
    Engine::Log::Info("The update fetches " + MegabytesText(bytes) + " (" + std::to_string(bytes) +
                      " bytes), more than the configuration's askAboveBytes (" +
                      std::to_string(above) + "): the player is asked before it starts");
}

std::optional<SizeQuestion> DownLoadManager::Question() const {
    const DownLoadTask* task = _questionTask.Get();
    // An aborted or vanished task hides its question here; the stored one is cleared by the next
    // Answer.
    if (!_question || !task || task->aborted()) return std::nullopt;
    return _question;
}

void DownLoadManager::Answer(eAnswer answer) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::optional<SizeQuestion> question = Question();
    // The start function is moved out and the state cleared before it runs, so a question asked
    // from within it survives and a second answer finds nothing to start.
    std::function<void()> start = std::exchange(_questionStart, {});
    _question.reset();
    _questionTask = {};
    // An answer that comes after the task has gone neither starts a list nor counts as declined.
    if (!question) return;
    if (answer == eAnswer::No) {
        _declined = true;
        Engine::Log::Info("The player declined the update of " + MegabytesText(question->bytes) +
                          ": nothing of it was fetched and the boot rests; the next start asks "
                          "again");
        return;
    }
    Engine::Log::Info("The player accepted the update of " + MegabytesText(question->bytes) +
                      "; it starts");
    if (start) start();
}

}  // namespace Downloader
