/*
 * Runs routines as slots of a table, where a handle names a slot and its generation. Start fills a
 * slot and runs the first step at once through Resume; the wait that a step returns goes to
 * Register, which files it in the next-frame list, the deadline queue, another routine's waiters
 * or an operation's callback. RunDue, called in the frame's routine phase, drains those in turn
 * and resumes what is due. Each routine that ends while the scheduler lives goes through Finish,
 * which frees the slot and makes its waiters ready.
 */
#include "engine/core/Routine.h"

#include <typeinfo>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/core/Time.h"

namespace Engine {

namespace {

// The index fills the high 32 bits and the generation the low ones: index 3, generation 2 gives
// 0x0000000300000002. A newer object in the same slot therefore has a different key.
uint64_t HostKey(ObjectId id) { return (uint64_t{id.index} << 32) | id.generation; }

// Owns the coroutine frame: destroying the body destroys the frame and the locals in it, also when
// the coroutine is suspended halfway.
class CoroutineBody final : public RoutineBody {
public:
    explicit CoroutineBody(Routine::Coroutine c) : _coroutine(c) {}
    ~CoroutineBody() override { _coroutine.destroy(); }

    std::optional<Wait> Step() override {
        auto& promise = _coroutine.promise();
        promise.wait.reset();
        _coroutine.resume();
        // Must come before the done() test: a coroutine that threw also stands at its final
        // suspend point, so its failure would pass for a normal end.
        if (promise.error) std::rethrow_exception(std::exchange(promise.error, nullptr));
        if (_coroutine.done()) return std::nullopt;
        return std::move(promise.wait);
    }

private:
    Routine::Coroutine _coroutine;
};

std::string HostName(ObjectId host) {
    if (Object* object = Object::Find(host)) return object->DebugName();
    return "(destroyed)";
}

}  // namespace

Routine::~Routine() {
    if (_coroutine) _coroutine.destroy();
}

std::unique_ptr<RoutineBody> Routine::IntoBody(RoutineScheduler& scheduler, ObjectId host,
                                               OwnerId owner) && {
    // These must be set before the first step, because a co_await of a child routine reads all
    // three from the promise.
    _coroutine.promise().scheduler = &scheduler;
    _coroutine.promise().host = host;
    _coroutine.promise().owner = owner;
    // Emptying the handle keeps ~Routine from destroying the frame that the body now owns.
    return std::make_unique<CoroutineBody>(std::exchange(_coroutine, {}));
}

// The child's first step runs in here, before the parent suspends. If the child ends in that step
// its handle is already stale, and Register then makes the parent ready instead of adding it as a
// waiter.
Routine::WaitAwaiter Routine::promise_type::await_transform(Routine child) {
    RoutineHandle handle = scheduler->Start(std::move(child), host, owner);
    return {this, Wait{Wait::Kind::Routine, 0, handle, nullptr}};
}

RoutineScheduler::RoutineScheduler(const Time& time)
    : _time(time), _self(std::make_shared<RoutineScheduler*>(this)) {}

// Clearing the shared pointer first turns the callbacks left in pending operations into no-ops.
RoutineScheduler::~RoutineScheduler() {
    *_self = nullptr;
    // Bodies are destroyed without being resumed; a body's destructor must not start routines.
    for (auto& entry : _entries) entry.body.reset();
}

RoutineScheduler::Entry* RoutineScheduler::Live(RoutineHandle h) {
    if (h.index == 0 || h.index >= _entries.size()) return nullptr;
    Entry& e = _entries[h.index];
    return e.body && e.generation == h.generation ? &e : nullptr;
}

const RoutineScheduler::Entry* RoutineScheduler::Live(RoutineHandle h) const {
    return const_cast<RoutineScheduler*>(this)->Live(h);
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    ENGINE_CHECK_MAIN_THREAD();
    const Entry* e = Live(handle);
    return e && !e->stopRequested;
}

ObjectId RoutineScheduler::HostOf(RoutineHandle handle) const {
    ENGINE_CHECK_MAIN_THREAD();
    const Entry* e = Live(handle);
    return e && !e->stopRequested ? e->host : ObjectId{};
}

RoutineHandle RoutineScheduler::Start(Routine routine, ObjectId host, OwnerId owner) {
    if (OwnerId own = routine.owner()) owner = own;
    auto body = std::move(routine).IntoBody(*this, host, owner);
    return Start(std::move(body), host, owner);
}

RoutineHandle RoutineScheduler::Start(std::unique_ptr<RoutineBody> body, ObjectId host,
                                      OwnerId owner) {
    ENGINE_CHECK_MAIN_THREAD();
    if (owner && !OwnerGroup::Alive(owner)) return {};  // the body goes without a step
    uint32_t index;
    if (!_free.empty()) {
        index = _free.back();
        _free.pop_back();
    } else {
        index = static_cast<uint32_t>(_entries.size());
        _entries.emplace_back();
    }
    Entry& e = _entries[index];
    e.body = std::move(body);
    // A slot starts at 0, and both Start and Finish add one: its first routine has generation 1,
    // the free slot 2, the next routine 3. A handle to the first can't match the later one.
    e.generation = e.generation + 1;
    e.host = host;
    e.owner = owner;
    e.stopRequested = false;
    ++_running;
    LinkHost(index);
    // Built before the step, since a routine started inside it may grow _entries and leave `e`
    // dangling.
    RoutineHandle handle{index, e.generation};
    Resume(handle);
    return handle;
}

void RoutineScheduler::Resume(RoutineHandle h) {
    Entry* e = Live(h);
    if (!e || e->stopRequested) return;
    if (e->owner && !OwnerGroup::Alive(e->owner)) {
        Finish(h.index);  // its owner is gone: what it would run next may reach freed memory
        return;
    }
    e->running = true;
    RoutineBody* body = e->body.get();  // stays put while _entries grows during the step
    std::optional<Wait> wait;
    bool failed = false;
    try {
        wait = body->Step();
    } catch (const std::exception& ex) {
        failed = true;
        Log::Error("A routine on " + Quoted(HostName(_entries[h.index].host)) +
                   " failed and was ended: " + ex.what());
    } catch (...) {
        failed = true;
        Log::Error("A routine on " + Quoted(HostName(_entries[h.index].host)) +
                   " failed with an unknown exception and was ended");
    }
    // Looked up again because the step may have reallocated _entries. The slot itself is still
    // ours: Stop on a running routine just sets the flag.
    Entry& after = _entries[h.index];
    after.running = false;
    if (failed || !wait || after.stopRequested) {
        Finish(h.index);
        return;
    }
    Register(h, std::move(*wait));
}

void RoutineScheduler::Register(RoutineHandle h, Wait wait) {
    switch (wait.kind) {
        case Wait::Kind::NextFrame:
            _nextFrame.push_back({_time.FrameCount(), h});
            break;
        case Wait::Kind::Seconds:
            // The sequence number makes routines with equal deadlines resume in the order they
            // asked.
            _timed.push({_time.GameTime() + wait.seconds, _sequence++, _time.FrameCount(), h});
            break;
        case Wait::Kind::Routine:
            if (Entry* target = Live(wait.routine); target && !target->stopRequested)
                target->waiters.push_back(h);
            else
                MakeReady(h);
            break;
        case Wait::Kind::Operation:
            if (!wait.operation || wait.operation->IsDone()) {
                MakeReady(h);
            } else {
                // The operation may complete after the scheduler is gone, so the callback holds a
                // weak pointer and not `this`. If the routine ended meanwhile, Resume ignores the
                // stale handle.
                std::weak_ptr<RoutineScheduler*> self = _self;
                wait.operation->OnComplete([self, h] {
                    if (auto s = self.lock(); s && *s) (*s)->MakeReady(h);
                });
            }
            break;
    }
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    ENGINE_CHECK_MAIN_THREAD();
    Entry* e = Live(handle);
    if (!e || e->stopRequested) return;
    e->stopRequested = true;
    if (!e->running) Finish(handle.index);  // a running one finishes when its step returns
}

void RoutineScheduler::StopAllOn(ObjectId host) {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _hostHeads.find(HostKey(host));
    if (it == _hostHeads.end()) return;
    // Handles are collected first, because Stop can unlink entries from the very list being
    // walked, and destroying a body can run other code.
    std::vector<RoutineHandle> hosted;
    for (uint32_t i = it->second; i != NoIndex; i = _entries[i].hostNext)
        hosted.push_back({i, _entries[i].generation});
    for (RoutineHandle h : hosted) Stop(h);
}

void RoutineScheduler::StopAllOwnedBy(OwnerId owner) {
    if (!owner) return;
    std::vector<RoutineHandle> owned;
    for (uint32_t i = 1; i < _entries.size(); ++i)
        if (_entries[i].body && _entries[i].owner == owner)
            owned.push_back({i, _entries[i].generation});
    for (RoutineHandle h : owned) Stop(h);
}

// Unlinking needs the host id, so it comes first. The slot is fully released before the body is
// destroyed, as destructors in the coroutine frame may call back into the scheduler; `e` must not
// be used after that. Waiters are queued, not resumed here.
void RoutineScheduler::Finish(uint32_t index) {
    Entry& e = _entries[index];
    UnlinkHost(index);
    auto waiters = std::move(e.waiters);
    e.waiters.clear();
    auto body = std::move(e.body);
    e.generation = e.generation + 1;  // stale from here on, also while the body is destroyed
    e.owner = {};
    e.stopRequested = false;
    --_running;
    _free.push_back(index);
    body.reset();
    for (RoutineHandle w : waiters) MakeReady(w);
}

// Puts the entry at the head of its host's doubly linked list: after slots 1 and 2 start on one
// host, the head is 2, and 2 links to 1.
void RoutineScheduler::LinkHost(uint32_t index) {
    Entry& e = _entries[index];
    auto [it, inserted] = _hostHeads.try_emplace(HostKey(e.host), index);
    e.hostPrev = NoIndex;
    e.hostNext = inserted ? NoIndex : it->second;
    if (!inserted) {
        _entries[it->second].hostPrev = index;
        it->second = index;
    }
}

void RoutineScheduler::UnlinkHost(uint32_t index) {
    Entry& e = _entries[index];
    if (e.hostPrev != NoIndex) {
        _entries[e.hostPrev].hostNext = e.hostNext;
    } else {
        // An entry without a predecessor is the head, so the map must move on to the next entry or
        // lose the key with the last one.
        auto it = _hostHeads.find(HostKey(e.host));
        if (e.hostNext == NoIndex)
            _hostHeads.erase(it);
        else
            it->second = e.hostNext;
    }
    if (e.hostNext != NoIndex) _entries[e.hostNext].hostPrev = e.hostPrev;
    e.hostPrev = e.hostNext = NoIndex;
}

void RoutineScheduler::RunDue() {
    ENGINE_CHECK_MAIN_THREAD();
    const uint64_t frame = _time.FrameCount();

    // One-frame waits asked before this frame. They were queued in order, so they form a prefix.
    size_t due = 0;
    while (due < _nextFrame.size() && _nextFrame[due].askedInFrame < frame) ++due;
    if (due > 0) {
        // Copied out first, because resumed routines may append new waits to _nextFrame.
        std::vector<Queued> now(_nextFrame.begin(), _nextFrame.begin() + static_cast<long>(due));
        _nextFrame.erase(_nextFrame.begin(), _nextFrame.begin() + static_cast<long>(due));
        for (const Queued& q : now) Resume(q.routine);
    }

    // Game-time waits whose deadline has come, if they were asked in an earlier frame.
    std::vector<Timed> tooEarly;
    while (!_timed.empty() && _timed.top().deadline <= _time.GameTime()) {
        Timed t = _timed.top();
        _timed.pop();
        // A WaitSeconds{0} asked in this frame has already reached its deadline. It is set aside
        // until the loop is over; pushed back at once, it would come up again forever.
        if (t.askedInFrame >= frame)
            tooEarly.push_back(t);
        else
            Resume(t.routine);
    }
    for (const Timed& t : tooEarly) _timed.push(t);

    // Routines whose routine or operation has ended, including those that end right here.
    while (!_ready.empty()) {
        // Taken as a batch, since resuming can add to _ready; the outer loop repeats until no more
        // arrive.
        auto ready = std::move(_ready);
        _ready.clear();
        for (RoutineHandle h : ready) Resume(h);
    }
}

}  // namespace Engine
