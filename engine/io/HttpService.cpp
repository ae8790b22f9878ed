#include "engine/io/HttpService.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/HttpServiceTransfer.h"
#include "engine/io/RecyclingAllocator.h"

namespace Engine {
namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

class SteadyHttpClock final : public HttpClock {
public:
    TimePoint Now() const override { return Clock::now(); }
};

bool MustEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> HttpService::EscapeUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (unsigned char c : url) {
        if (MustEscape(c)) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::string> result;
    if (curl_url_set(handle, CURLUPART_URL, escaped.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) result = text;
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return result;
}

HttpService::HttpService(Runtime& runtime)
    : _runtime(runtime), _clock(std::make_shared<SteadyHttpClock>()) {
    GlobalInit();
    _multi = curl_multi_init();
    if (!_multi) throw std::runtime_error("libcurl could not create its transfer set");
    SetCaBundle(runtime.caBundle());
    _limits = {.text = runtime.textAnswerLimit(), .archive = runtime.archiveLimit()};
    _clock->SetWake([multi = _multi] { curl_multi_wakeup(Multi(multi)); });
    _store = std::make_unique<WorkerThread>("hb-store");
    _network = std::thread([this] {
        Threads::NameThisThread("hb-network");
        NetworkLoop();
    });
    runtime.AddPump(this);
}

HttpService::~HttpService() {
    Shutdown();
    curl_multi_cleanup(Multi(_multi));
}

void HttpService::Shutdown() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_shutDown) return;
    _runtime.RemovePump(this);
    {
        MutexLock lock(_mutex);
        _stopping = true;
    }
    curl_multi_wakeup(Multi(_multi));
    _network.join();
    // Ends of sinks not begun yet are dropped: their transfers end as aborted below, and
    // nothing of them has a name yet.
    _store.reset();
    _clock->SetWake({});
    // Every transfer ends with exactly one completion, also now, and also one that a completion
    // starts meanwhile; the owners drop their state.
    while (activeTransfers() > 0) {
        for (auto& t : std::vector(_transfers))
            if (t) t->Discard();
        for (auto& t : std::exchange(_failedToStart, {})) t->Discard();
    }
    _shutDown = true;
    MutexLock lock(_mutex);
    _ready.clear();
    _commands.clear();
    _retired.clear();
}

void HttpService::Send(Command command) {
    bool wake = false;
    {
        MutexLock lock(_mutex);
        if (_stopping) return;
        // One wake-up per batch: the network thread takes every queued command at once. Within a
        // pump, the pump's end wakes it once for all the commands its handlers queued.
        wake = _commands.empty() && !_inPump;
        _commands.push_back(std::move(command));
    }
    if (wake) curl_multi_wakeup(Multi(_multi));
}

void HttpService::SendFromStore(Command command) {
    bool wake = false;
    {
        MutexLock lock(_mutex);
        if (_stopping) return;
        wake = _commands.empty();
        _commands.push_back(std::move(command));
    }
    if (wake) curl_multi_wakeup(Multi(_multi));
}

void HttpService::SetMaxConnectionsPerServer(long count) {
    ENGINE_CHECK_MAIN_THREAD();
    Send({.kind = Command::Kind::MaxHostConnections, .value = count});
}

size_t HttpService::activeTransfers() const {
    ENGINE_CHECK_MAIN_THREAD();
    return _transfers.size() - _forgotten + _failedToStart.size();
}

void HttpService::Forget(const Transfer& transfer) {
    // Transfers end mostly in the order they started: the one ending is found near the front.
    auto at = std::find_if(_transfers.begin(), _transfers.end(),
                           [&](const auto& t) { return t.get() == &transfer; });
    if (at == _transfers.end()) return;
    at->reset();
    // The gaps are closed now and then, not for each transfer (a list has hundreds started).
    if (++_forgotten >= 64 && _forgotten * 2 >= _transfers.size()) {
        std::erase(_transfers, nullptr);
        _forgotten = 0;
    }
}

HttpTransfer HttpService::Start(HttpRequestOptions options, HttpHandlers handlers) {
    ENGINE_CHECK_MAIN_THREAD();
    auto transfer = std::allocate_shared<Transfer>(RecyclingAllocator<Transfer>(), *this,
                                                   std::move(options), std::move(handlers));
    if (_shutDown) {
        transfer->Discard();  // the engine is gone: nothing would ever deliver it
        return HttpTransfer(std::move(transfer));
    }
    if (_inPump) _awaited.push_back(transfer);
    if (!transfer->Prepare()) {
        _failedToStart.push_back(transfer);
        return HttpTransfer(std::move(transfer));
    }
    _transfers.push_back(transfer);
    Send({.kind = Command::Kind::Add, .transfer = transfer});
    return HttpTransfer(std::move(transfer));
}

void HttpService::RunCommands(std::vector<Command>& commands) {
    for (Command& command : commands) {
        auto& t = command.transfer;
        switch (command.kind) {
            case Command::Kind::Add:
                if (!t->easy() && !t->PrepareLane()) {
                    t->CannotStart();
                    break;
                }
                if (const HttpLane* lane = t->lane()) {
                    LaneQueue& queue = _lanes[lane];
                    if (queue.running < lane->limit()) {
                        ++queue.running;
                        if (!AddToMulti(t)) LeaveLane(t);
                    } else {
                        auto at = std::upper_bound(
                            queue.waiting.begin(), queue.waiting.end(), t->laneOrder(),
                            [](uint64_t order, auto& w) { return order < w->laneOrder(); });
                        queue.waiting.insert(at, t);
                    }
                } else {
                    AddToMulti(t);
                }
                break;
            case Command::Kind::Remove:
                if (auto at = std::find(_inMulti.begin(), _inMulti.end(), t);
                    at != _inMulti.end()) {
                    curl_multi_remove_handle(Multi(_multi), t->easy());
                    t->Release();
                    _inMulti.erase(at);
                    LeaveLane(t);
                } else if (const HttpLane* lane = t->lane()) {
                    if (auto queue = _lanes.find(lane); queue != _lanes.end()) {
                        std::erase(queue->second.waiting, t);
                        t->Release();
                        if (queue->second.running == 0 && queue->second.waiting.empty())
                            _lanes.erase(queue);
                    }
                }
                break;
            case Command::Kind::Resume:
                if (std::find(_inMulti.begin(), _inMulti.end(), t) != _inMulti.end()) t->Resume();
                break;
            case Command::Kind::LeaveLane:
                LeaveLane(t);
                break;
            case Command::Kind::MaxHostConnections:
                curl_multi_setopt(Multi(_multi), CURLMOPT_MAX_HOST_CONNECTIONS, command.value);
                break;
        }
    }
    commands.clear();
}

bool HttpService::AddToMulti(const std::shared_ptr<Transfer>& t) {
    if (CURLMcode added = curl_multi_add_handle(Multi(_multi), t->easy()); added != CURLM_OK) {
        t->Refused(curl_multi_strerror(added));
        return false;
    }
    _inMulti.push_back(t);
    return true;
}

void HttpService::LeaveLane(const std::shared_ptr<Transfer>& t) {
    const HttpLane* lane = t->lane();
    if (!lane) return;
    auto queue = _lanes.find(lane);
    if (queue == _lanes.end()) return;
    LaneQueue& q = queue->second;
    if (q.running > 0) --q.running;
    // The next of the lane starts here and now, on the network thread.
    while (q.running < lane->limit() && !q.waiting.empty()) {
        auto next = q.waiting.front();
        q.waiting.erase(q.waiting.begin());
        ++q.running;
        if (!AddToMulti(next)) --q.running;
    }
    if (q.running == 0 && q.waiting.empty()) _lanes.erase(queue);
}

void HttpService::NetworkLoop() {
    std::vector<Command> commands;
    std::vector<std::shared_ptr<Transfer>> retired;
    for (;;) {
        {
            MutexLock lock(_mutex);
            if (_stopping) break;
            commands.swap(_commands);
            retired.swap(_retired);
        }
        retired.clear();  // the last reference, mostly: destroyed here
        RunCommands(commands);
        int running = 0;
        curl_multi_perform(Multi(_multi), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(_multi), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(Multi(_multi), easy);
            auto at = std::find_if(_inMulti.begin(), _inMulti.end(),
                                   [easy](auto& t) { return t->easy() == easy; });
            if (at == _inMulti.end()) continue;
            auto t = *at;
            _inMulti.erase(at);
            const bool ended = t->Completed(code);
            t->Release();
            if (ended) LeaveLane(t);
        }
        // Sleeps until a socket is ready, libcurl's next time-out, or a command's wake-up.
        curl_multi_poll(Multi(_multi), nullptr, 0, 1000, nullptr);
    }
    for (auto& t : _inMulti) {
        curl_multi_remove_handle(Multi(_multi), t->easy());
        t->Release();
    }
    _inMulti.clear();
    for (auto& [lane, queue] : _lanes)
        for (auto& t : queue.waiting) t->Release();
    _lanes.clear();
}

void HttpService::Pump() {
    ENGINE_CHECK_MAIN_THREAD();
    // Transfers started by the handlers called here (the next file of a list) are waited for,
    // within the budget, as long as they may end at once: a small file is delivered in this same
    // frame; a large one goes on streaming in later frames once its length is known.
    const auto start = Clock::now();
    const auto deadline = start + _waitBudget;
    // News of a lane's transfers (a download list's files) is handed over only within the
    // frame's share for work that can wait (Runtime::DeferrableWorkDeadline), at least one each
    // pump; the rest waits for the next frame, in order. Their bodies go to sinks, so the
    // network thread goes on meanwhile.
    const auto laneDeadline = _runtime.DeferrableWorkDeadline();
    bool laneDelivered = false;
    // The pump's lists are members that keep their room from frame to frame (a frame that
    // hands over many files would otherwise allocate them anew).
    std::vector<std::shared_ptr<Transfer>>& deferred = _deferred;
    std::vector<std::shared_ptr<Transfer>>& ready = _delivering;
    // Ended transfers go to the network thread to be destroyed there: the main thread does not
    // pay for freeing what the network thread allocated for each of a list's files.
    std::vector<std::shared_ptr<Transfer>>& retired = _retiring;
    _inPump = true;
    auto awaiting = [this] {
        return std::any_of(_awaited.begin(), _awaited.end(),
                           [](auto& t) { return t->worthAwaiting(); });
    };
    for (;;) {
        for (auto& t : std::exchange(_failedToStart, {})) t->FinishUnstarted();
        {
            MutexLock lock(_mutex);
            if (_ready.empty() && _failedToStart.empty() && awaiting()) {
                // The transfers waited for must reach the network thread first.
                if (!_commands.empty()) curl_multi_wakeup(Multi(_multi));
                while (_ready.empty() && lock.WaitUntil(_readyChanged, deadline)) {
                }
            }
            ready.swap(_ready);
        }
        if (ready.empty() && _failedToStart.empty()) break;
        for (auto& t : ready) {
            if (t->lane() && laneDelivered &&
                (!deferred.empty() || _runtime.Now() >= laneDeadline)) {
                deferred.push_back(std::move(t));
                continue;
            }
            laneDelivered = laneDelivered || t->lane();
            t->Deliver();
            if (t->finished()) retired.push_back(std::move(t));
        }
        ready.clear();
        if (!awaiting() || Clock::now() >= deadline) break;
    }
    if (!deferred.empty()) {
        MutexLock lock(_mutex);
        _ready.insert(_ready.begin(), std::make_move_iterator(deferred.begin()),
                      std::make_move_iterator(deferred.end()));
        deferred.clear();
    }
    _inPump = false;
    _awaited.clear();
    bool commandsQueued = false;
    {
        MutexLock lock(_mutex);
        commandsQueued = !_commands.empty();
        // They go at the network thread's next wake-up (their sinks are gone already).
        if (_stopping) {
            // destroyed here, below
        } else if (_retired.empty()) {
            _retired.swap(retired);
        } else {
            _retired.insert(_retired.end(), std::make_move_iterator(retired.begin()),
                            std::make_move_iterator(retired.end()));
        }
    }
    retired.clear();
    if (commandsQueued) curl_multi_wakeup(Multi(_multi));
}

void HttpService::WaitForActivity(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    MutexLock lock(_mutex);
    while (_ready.empty() && lock.WaitUntil(_readyChanged, deadline)) {
    }
}

bool HttpService::WaitForPausedTransfer(std::chrono::milliseconds timeout) {
    ENGINE_CHECK_MAIN_THREAD();
    const auto deadline = Clock::now() + timeout;
    MutexLock lock(_mutex);
    for (;;) {
        bool paused = false, ended = false;
        for (const auto& t : _ready) {
            paused = paused || t->pausedForMain();
            ended = ended || t->endPending();
        }
        if (paused || ended || !lock.WaitUntil(_readyChanged, deadline)) return paused;
    }
}

bool HttpService::WaitForEnds(size_t count, std::chrono::milliseconds timeout) {
    ENGINE_CHECK_MAIN_THREAD();
    const auto deadline = Clock::now() + timeout;
    MutexLock lock(_mutex);
    for (;;) {
        const auto ended = static_cast<size_t>(
            std::count_if(_ready.begin(), _ready.end(), [](auto& t) { return t->endPending(); }));
        if (ended >= count) return true;
        if (!lock.WaitUntil(_readyChanged, deadline)) return false;
    }
}

void HttpService::SetClock(std::shared_ptr<HttpClock> clock) {
    ENGINE_CHECK_MAIN_THREAD();
    _clock->SetWake({});
    _clock = clock ? std::move(clock) : std::make_shared<SteadyHttpClock>();
    if (!_shutDown) _clock->SetWake([multi = _multi] { curl_multi_wakeup(Multi(multi)); });
}

HttpClock::TimePoint ManualHttpClock::Now() const {
    MutexLock lock(_mutex);
    ++_reads;
    _wasRead.notify_all();
    return _now;
}

void ManualHttpClock::SetWake(std::function<void()> wake) {
    MutexLock lock(_mutex);
    _wake = std::move(wake);
}

void ManualHttpClock::Advance(std::chrono::milliseconds by) {
    MutexLock lock(_mutex);
    _now += by;
    if (_wake) _wake();
}

bool ManualHttpClock::AwaitRead(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    MutexLock lock(_mutex);
    const uint64_t before = _reads;
    if (_wake) _wake();
    while (_reads <= before)
        if (!lock.WaitUntil(_wasRead, deadline)) return _reads > before;
    return true;
}

}  // namespace Engine
