#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "engine/io/HttpService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Engine::HttpResult;

using namespace std::chrono_literals;

// Transfers started here measure their silence against `netClock`, which stands still until a
// test moves it.
class HttpServiceTest : public Testing::RuntimeTest {
public:
    HttpServiceTest() { runtime().Service<Engine::HttpService>().SetClock(netClock); }

    std::shared_ptr<Engine::ManualHttpClock> netClock = std::make_shared<Engine::ManualHttpClock>();

    std::optional<HttpResult> Get(Engine::HttpRequestOptions options, std::string* body = nullptr) {
        std::optional<HttpResult> result;
        auto transfer = runtime().Service<Engine::HttpService>().Start(
            std::move(options), {.onData =
                                     [body](std::string_view bytes) {
                                         if (body) body->append(bytes);
                                     },
                                 .onDone = [&](const HttpResult& r) { result = r; }});
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(HttpServiceTest, ReusesTheConnectionForSequentialRequests) {
    Testing::LocalHttpServer<> local;
    std::mutex mutex;
    std::vector<int> clientPorts;
    local.server.Get("/f", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        clientPorts.push_back(req.remote_port);
        res.set_content("x", "text/plain");
    });
    const std::string base = local.Start();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Get({.url = base + "/f"}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 3u);
    EXPECT_EQ(clientPorts[0], clientPorts[1]);
    EXPECT_EQ(clientPorts[1], clientPorts[2]);
}

TEST_F(HttpServiceTest, ANoProgressTimeoutEndsAStallButNotASlowTransfer) {
    std::binary_semaphore releaseStall{0};
    std::counting_semaphore<> slowBytes{0};
    Testing::LocalHttpServer<> local;
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink&) {
                                     (void)releaseStall.try_acquire_for(10s);
                                     return false;
                                 });
    });
    local.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     // one byte each time the test lets one go
                                     if (!slowBytes.try_acquire_for(10s)) return false;
                                     sink.write("x", 1);
                                     return true;
                                 });
    });
    const std::string base = local.Start();

    // Silent from the headers on: not given up at 150 ms of silence, given up just after.
    bool headers = false;
    std::optional<HttpResult> stalled;
    auto stallTransfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/stall", .noProgressTimeout = 150ms},
        {.onHeaders = [&](long) { headers = true; },
         .onDone = [&](const HttpResult& r) { stalled = r; }});
    ASSERT_TRUE(PumpUntil([&] { return headers; }));
    ASSERT_TRUE(netClock->AwaitRead()) << "the network thread has started the silence clock";
    netClock->Advance(150ms);
    ASSERT_TRUE(netClock->AwaitRead());
    // A second look at the same time: after a give-up at the first there would be nothing left
    // to look at, and the give-up would have been handed over by now.
    EXPECT_TRUE(netClock->AwaitRead(2s)) << "given up at exactly the time-out";
    clock().Frame();
    EXPECT_FALSE(stalled) << stalled->errorText;
    netClock->Advance(1ms);
    ASSERT_TRUE(PumpUntil([&] { return stalled.has_value(); }));
    releaseStall.release();
    EXPECT_TRUE(stalled->networkError());
    EXPECT_EQ(stalled->timeOut, HttpResult::TimeOut::NoProgress);
    EXPECT_NE(stalled->errorText.find("no data arrived for 150 ms"), std::string::npos)
        << stalled->errorText;

    // One byte every 100 ms: a second in all, never 150 ms silent.
    std::string body;
    std::optional<HttpResult> slow;
    auto slowTransfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/slow", .noProgressTimeout = 150ms},
        {.onData = [&](std::string_view bytes) { body.append(bytes); },
         .onDone = [&](const HttpResult& r) { slow = r; }});
    for (size_t sent = 1; sent <= 10 && !slow; ++sent) {
        if (sent > 1) {
            netClock->Advance(100ms);
            ASSERT_TRUE(netClock->AwaitRead());
        }
        slowBytes.release();
        ASSERT_TRUE(PumpUntil([&] { return body.size() == sent || slow; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return slow.has_value(); }));
    EXPECT_FALSE(slow->networkError()) << slow->errorText;
    EXPECT_EQ(body, std::string(10, 'x'));
}

TEST_F(HttpServiceTest, AbortEndsATransferOnceAndAFailingDataHandlerFailsIt) {
    Testing::LocalHttpServer<> local;
    local.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
    });
    const std::string base = local.Start();

    int done = 0;
    std::optional<HttpResult> aborted;
    auto transfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/big"}, {.onDone = [&](const HttpResult& r) {
            ++done;
            aborted = r;
        }});
    transfer.Abort();
    transfer.Abort();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(aborted->outcome, HttpResult::Outcome::Aborted);
    clock().Frames(3);
    EXPECT_EQ(done, 1);

    std::optional<HttpResult> failed;
    auto failingTransfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/big"},
        {.onData = [](std::string_view) { throw std::runtime_error("disk full"); },
         .onDone = [&](const HttpResult& r) { failed = r; }});
    ASSERT_TRUE(PumpUntil([&] { return failed.has_value(); }));
    EXPECT_TRUE(failed->networkError());
    EXPECT_EQ(failed->errorText, "disk full");
}

// Records what the network thread hands it; fails on demand after a number of bytes.
class RecordingSink final : public Engine::HttpStreamSink {
public:
    std::string OnHeaders(long status, std::optional<uint64_t> length) override {
        std::lock_guard lock(mutex);
        calls.push_back("headers " + std::to_string(status) + " " +
                        std::to_string(length.value_or(0)));
        return {};
    }
    std::string OnBody(std::string_view bytes) override {
        std::lock_guard lock(mutex);
        if (std::this_thread::get_id() == mainThread) calls.push_back("body on the main thread");
        body.append(bytes);
        if (failAfter && body.size() >= failAfter) return "the disk is full";
        return {};
    }
    std::string OnComplete() override {
        std::lock_guard lock(mutex);
        calls.push_back("complete");
        return {};
    }
    std::mutex mutex;
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> calls;
    std::string body;
    size_t failAfter = 0;
};

// Counts what reaches a sink, in a record that outlives the sink and learns when it is destroyed.
struct SinkTally {
    std::mutex mutex;
    size_t bytes = 0;
    bool completed = false;
    std::binary_semaphore destroyed{0};
};

class TallySink final : public Engine::HttpStreamSink {
public:
    explicit TallySink(std::shared_ptr<SinkTally> tally) : _tally(std::move(tally)) {}
    ~TallySink() override { _tally->destroyed.release(); }
    std::string OnBody(std::string_view bytes) override {
        std::lock_guard lock(_tally->mutex);
        _tally->bytes += bytes.size();
        return {};
    }
    std::string OnComplete() override {
        std::lock_guard lock(_tally->mutex);
        _tally->completed = true;
        return {};
    }

private:
    std::shared_ptr<SinkTally> _tally;
};

TEST_F(HttpServiceTest, ASinkTakesTheBodyOffTheMainThreadWhichSeesProgressAndTheEnd) {
    const std::string payload(3 << 20, 'p');
    Testing::LocalHttpServer<> local;
    local.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    // The first piece at once, the rest once the test lets it go.
    std::binary_semaphore releaseHeld{0};
    std::atomic<bool> held{true};
    local.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(payload.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset > 0 && held.exchange(false))
                                         (void)releaseHeld.try_acquire_for(10s);
                                     sink.write(payload.data() + offset,
                                                std::min<size_t>(length, 64 << 10));
                                     return true;
                                 });
    });
    const std::string base = local.Start();

    auto sink = std::make_shared<RecordingSink>();
    std::vector<uint64_t> progress;
    std::optional<HttpResult> result;
    bool dataOnMain = false;
    auto bigTransfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/big"},
        {.onData = [&](std::string_view) { dataOnMain = true; },
         .onProgress = [&](uint64_t received) { progress.push_back(received); },
         .onDone = [&](const HttpResult& r) { result = r; },
         .sink = sink});
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->networkError()) << result->errorText;
    EXPECT_FALSE(dataOnMain) << "the sink takes the body instead of onData";
    // The transport lets go of a sink with the end it delivers (a file sink closes its file),
    // not later with the rest of the transfer.
    EXPECT_EQ(sink.use_count(), 1);
    {
        // Held only for the checks: the later transfers' sinks are called under their own locks.
        std::lock_guard lock(sink->mutex);
        EXPECT_TRUE(sink->body == payload);
        EXPECT_EQ(sink->calls, (std::vector<std::string>{
                                   "headers 200 " + std::to_string(payload.size()), "complete"}));
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), payload.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // A sink that fails ends the transfer with its words; nothing reaches it after an abort.
    auto failing = std::make_shared<RecordingSink>();
    failing->failAfter = 1;
    std::optional<HttpResult> failed;
    auto failingTransfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/big"},
        {.onDone = [&](const HttpResult& r) { failed = r; }, .sink = failing});
    ASSERT_TRUE(PumpUntil([&] { return failed.has_value(); }));
    EXPECT_TRUE(failed->networkError());
    EXPECT_EQ(failed->errorText, "the disk is full");

    // Once the network thread has let go of the aborted transfer (the sink is destroyed) no
    // call can come any more: whatever reached the sink reached it before Abort returned.
    auto tally = std::make_shared<SinkTally>();
    auto transfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/held"}, {.sink = std::make_shared<TallySink>(tally)});
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard counted(tally->mutex);
        return tally->bytes > 0;
    }));
    transfer.Abort();
    size_t atAbort = 0;
    {
        std::lock_guard counted(tally->mutex);
        atAbort = tally->bytes;
    }
    releaseHeld.release();  // the rest of the body is on its way
    transfer = {};
    ASSERT_TRUE(PumpUntil([&] { return tally->destroyed.try_acquire(); }));
    std::lock_guard counted(tally->mutex);
    EXPECT_EQ(tally->bytes, atAbort);
    EXPECT_FALSE(tally->completed);
}

TEST_F(HttpServiceTest, AChainOfSmallRequestsIsDeliveredWithinAFrameNotAFrameEach) {
    Testing::LocalHttpServer<> local;
    local.server.set_tcp_nodelay(true);  // no wait for a delayed acknowledgement per answer
    local.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(4096, 's'), "application/octet-stream");
    });
    const std::string base = local.Start();
    // Generous for slow machines and sanitizer builds; the point is the count of frames.
    runtime().Service<Engine::HttpService>().SetWaitBudget(std::chrono::seconds(5));

    int done = 0;
    std::vector<Engine::HttpTransfer> transfers;
    std::function<void()> next = [&] {
        transfers.push_back(runtime().Service<Engine::HttpService>().Start(
            {.url = base + "/small"}, {.onDone = [&](const HttpResult& r) {
                EXPECT_FALSE(r.networkError()) << r.errorText;
                if (++done < 20) next();
            }}));
    };
    next();
    // The frame that delivers the first answer also delivers the 19 requests its handlers chain.
    ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
    EXPECT_EQ(done, 20) << "each request started by a completion is delivered in its frame";
}

// A lane runs at most its limit at once and starts the next, lowest order first, on the network
// thread the moment one ends: no frame runs between the starts here.
TEST_F(HttpServiceTest, ALaneKeepsItsLimitAndStartsTheNextInOrderWithoutTheMainThread) {
    Testing::LocalHttpServer<> local;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entered;
    int released = 0;  // answers the test allows
    local.server.Get(R"(/l/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        entered.push_back(req.matches[1]);
        const int mine = static_cast<int>(entered.size());
        changed.notify_all();
        changed.wait(lock, [&] { return released >= mine; });
        res.set_content("x", "text/plain");
    });
    const std::string base = local.Start();
    auto lane = std::make_shared<Engine::HttpLane>(2);
    int done = 0;
    const std::vector<std::pair<std::string, uint64_t>> starts = {
        {"a", 0}, {"b", 1}, {"e", 4}, {"d", 3}, {"c", 2}};
    std::vector<Engine::HttpTransfer> transfers;
    transfers.reserve(starts.size());
    for (const auto& [name, order] : starts)
        transfers.push_back(runtime().Service<Engine::HttpService>().Start(
            {.url = std::string(base).append("/l/").append(name), .lane = lane, .laneOrder = order},
            {.onDone = [&](const HttpResult& r) {
                EXPECT_FALSE(r.networkError()) << r.errorText;
                ++done;
            }}));
    auto enteredCount = [&](size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return entered.size() >= count; }) &&
               entered.size() == count;
    };
    for (size_t allowed = 0; allowed < 4; ++allowed) {
        SCOPED_TRACE(allowed);
        EXPECT_TRUE(enteredCount(std::min<size_t>(allowed + 2, 5))) << "two at a time";
        std::lock_guard lock(mutex);
        ++released;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        released = 5;
        changed.notify_all();
        // a and b start together, so either may reach the server first; then one at a time.
        std::sort(entered.begin(), entered.begin() + 2);
        EXPECT_EQ(entered, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    }
    ASSERT_TRUE(PumpUntil([&] { return done == 5; }));
}

// A body that goes nowhere: the main thread sees only the transfer's end.
class DroppingSink final : public Engine::HttpStreamSink {
public:
    std::string OnBody(std::string_view) override { return {}; }
    std::string OnComplete() override { return {}; }
};

// The ends of a lane's transfers that have arrived together are handed over within the frame's
// share for work that can wait, 700 us of the engine's time from the frame's start: each
// completion here takes `work` of the manual clock's time, so the number handed over in each
// frame is exact. At least one goes in each frame, however long it takes, and an end that comes
// on the deadline waits for the next frame; a transfer of no lane is never held back.
TEST_F(HttpServiceTest, ALanesEndsAreHandedOverWithinTheFramesShareAtLeastOneAFrame) {
    Testing::LocalHttpServer<> local;
    local.server.Get(R"(/e/(\w+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    const std::string base = local.Start();
    auto& http = runtime().Service<Engine::HttpService>();
    constexpr size_t n = 8;
    struct Case {
        const char* name;
        std::chrono::microseconds work;
        std::vector<size_t> perFrame;
    };
    const Case cases[] = {
        {"no cost: all in one frame", 0us, {8}},
        {"300 us each: three a frame", 300us, {3, 3, 2}},
        {"349 us: the third starts 2 us before the deadline", 349us, {3, 3, 2}},
        {"350 us: the third would start on the deadline", 350us, {2, 2, 2, 2}},
        {"past the share alone: one a frame", 1ms, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lane = std::make_shared<Engine::HttpLane>(n);
        std::map<uint64_t, size_t> inFrame;
        std::optional<uint64_t> otherFrame;
        std::vector<Engine::HttpTransfer> transfers;
        for (size_t i = 0; i < n; ++i)
            transfers.push_back(
                http.Start({.url = base + "/e/l" + std::to_string(i), .lane = lane, .laneOrder = i},
                           {.onDone =
                                [&](const HttpResult& r) {
                                    EXPECT_FALSE(r.networkError()) << r.errorText;
                                    ++inFrame[runtime().time().FrameCount()];
                                    clock().Advance(c.work);
                                },
                            .sink = std::make_shared<DroppingSink>()}));
        transfers.push_back(
            http.Start({.url = base + "/e/other"}, {.onDone = [&](const HttpResult& r) {
                           EXPECT_FALSE(r.networkError()) << r.errorText;
                           otherFrame = runtime().time().FrameCount();
                       }}));
        ASSERT_TRUE(http.WaitForEnds(n + 1, 10s)) << "the transfers did not all end";
        const uint64_t first = runtime().time().FrameCount() + 1;
        clock().Frames(static_cast<int>(n) + 1);
        std::vector<size_t> perFrame;
        for (const auto& [frame, count] : inFrame) {
            EXPECT_EQ(frame, first + perFrame.size()) << "every frame hands over at least one";
            perFrame.push_back(count);
        }
        EXPECT_EQ(perFrame, c.perFrame);
        EXPECT_EQ(otherFrame, first);
    }
}

// A sink whose end runs on the store thread: the end waits there until the test lets it go.
class StoreSink final : public Engine::HttpStreamSink {
public:
    std::string OnBody(std::string_view) override { return {}; }
    std::string OnComplete() override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread = name;
        entered.release();
        (void)letGo.try_acquire_for(10s);
        return {};
    }
    bool EndsOnStoreThread() const override { return true; }
    std::string thread;
    std::binary_semaphore entered{0}, letGo{0};
};

// The network thread goes on with other transfers while a sink's end runs on the store thread;
// the transfer ends only once that end has returned, and keeps its lane place until then.
TEST_F(HttpServiceTest, AnEndOnTheStoreThreadKeepsItsLanePlaceWhileOthersGoOn) {
    Testing::LocalHttpServer<> local;
    std::atomic<int> reached{0};
    local.server.Get(R"(/s/(\w+))", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("x", "text/plain");
    });
    const std::string base = local.Start();
    auto& http = runtime().Service<Engine::HttpService>();
    auto lane = std::make_shared<Engine::HttpLane>(1);
    auto sink = std::make_shared<StoreSink>();
    std::vector<std::string> ended;
    auto record = [&](const std::string& name) {
        return [&ended, name](const HttpResult& r) {
            EXPECT_FALSE(r.networkError()) << name << ": " << r.errorText;
            ended.push_back(name);
        };
    };
    auto stored = http.Start({.url = base + "/s/stored", .lane = lane},
                             {.onDone = record("stored"), .sink = sink});
    ASSERT_TRUE(sink->entered.try_acquire_for(10s));
    EXPECT_EQ(sink->thread, "hb-store");
    auto next = http.Start({.url = base + "/s/next", .lane = lane, .laneOrder = 1},
                           {.onDone = record("next")});
    auto other = http.Start({.url = base + "/s/other"}, {.onDone = record("other")});
    ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }));
    clock().Frames(5);
    EXPECT_EQ(ended, (std::vector<std::string>{"other"}));
    EXPECT_EQ(reached.load(), 2) << "the lane's next waits for the stored one's end";
    sink->letGo.release();
    ASSERT_TRUE(PumpUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ(ended, (std::vector<std::string>{"other", "stored", "next"}));

    // Shutdown with an end running and one queued behind it: each transfer ends once, as aborted
    // by the shutdown, and what was queued is dropped.
    auto first = std::make_shared<StoreSink>(), second = std::make_shared<StoreSink>();
    std::vector<HttpResult> atShutdown;
    std::vector<Engine::HttpTransfer> late;
    for (auto& s : {first, second})
        late.push_back(http.Start(
            {.url = base + "/s/late"},
            {.onDone = [&](const HttpResult& r) { atShutdown.push_back(r); }, .sink = s}));
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!first->entered.try_acquire_for(10ms) && !second->entered.try_acquire_for(10ms))
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no end reached the store thread";
    first->letGo.release();
    second->letGo.release();
    http.Shutdown();
    ASSERT_EQ(atShutdown.size(), 2u);
    for (const auto& r : atShutdown) EXPECT_TRUE(r.shutdown);
}

TEST_F(HttpServiceTest, ABodyForTheMainThreadArrivesWholeWhenTheFramesAreSlow) {
    // Larger than what the network thread holds for the main thread before it pauses.
    std::string payload(12 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
    Testing::LocalHttpServer<> local;
    local.server.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    const std::string base = local.Start();

    std::string body;
    std::optional<HttpResult> result;
    auto transfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/huge", .noProgressTimeout = 300ms},
        {.onData = [&](std::string_view bytes) { body.append(bytes); },
         .onDone = [&](const HttpResult& r) { result = r; }});
    // Between frames the main thread is busy for longer than the time-out, while the network
    // thread, having filled what it holds for the main thread, waits paused: a pause for the
    // main thread is no silence of the server.
    int hitches = 0;
    for (int frame = 0; !result && frame < 100; ++frame) {
        if (runtime().Service<Engine::HttpService>().WaitForPausedTransfer(10s)) {
            ++hitches;
            netClock->Advance(600ms);
            ASSERT_TRUE(netClock->AwaitRead());
        }
        clock().Frame();
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->networkError()) << result->errorText;
    EXPECT_GE(hitches, 2);
    EXPECT_TRUE(body == payload) << body.size() << " of " << payload.size() << " bytes";
}

// A handler that ends its own transfer, by Abort or by letting go of its handle: its captures
// live until it returns, no other handler runs afterwards, and onDone runs once for an abort and
// never for a handle let go of.
TEST_F(HttpServiceTest, AHandlerThatEndsItsOwnTransferKeepsItsCapturesUntilItReturns) {
    Testing::LocalHttpServer<> local;
    local.server.Get("/f", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'f'), "text/plain");
    });
    const std::string base = local.Start();
    for (const bool drop : {false, true}) {
        for (const char* which : {"onHeaders", "onData", "onProgress"}) {
            SCOPED_TRACE(std::string(drop ? "lets go of it in " : "aborts it in ") + which);
            Engine::HttpTransfer transfer;
            std::string seen;
            int done = 0;
            bool ended = false;
            int afterEnd = 0;  // handler calls once it ended
            auto note = std::make_shared<std::string>(64, 'n');
            auto endThenUse = [&, note, drop] {
                if (drop)
                    transfer = {};
                else
                    transfer.Abort();
                ended = true;
                seen = *note;  // the handler's own capture, after the end
            };
            note.reset();  // the handler holds the only reference
            auto other = [&] { afterEnd += ended ? 1 : 0; };
            Engine::HttpHandlers handlers{.onHeaders = [other](long) { other(); },
                                          .onData = [other](std::string_view) { other(); },
                                          .onProgress = [other](uint64_t) { other(); },
                                          .onDone = [&](const HttpResult&) { ++done; }};
            if (which == std::string("onHeaders"))
                handlers.onHeaders = [endThenUse](long) { endThenUse(); };
            if (which == std::string("onData"))
                handlers.onData = [endThenUse](std::string_view) { endThenUse(); };
            if (which == std::string("onProgress"))
                handlers.onProgress = [endThenUse](uint64_t) { endThenUse(); };
            transfer = runtime().Service<Engine::HttpService>().Start({.url = base + "/f"},
                                                                      std::move(handlers));
            ASSERT_TRUE(PumpUntil([&] { return ended; }));
            clock().Frames(2);
            EXPECT_EQ(done, drop ? 0 : 1);
            EXPECT_EQ(afterEnd, 0);
            EXPECT_EQ(seen, std::string(64, 'n'));
            EXPECT_EQ(static_cast<bool>(transfer), !drop);
        }
    }
}

// A large body cut off by its owner letting go of the handle, whether the body goes to the main
// thread or to a sink: the handlers go with the handle, none runs afterwards, the sink takes
// nothing more, and the server sees the connection end before it has sent the body.
TEST_F(HttpServiceTest, LettingGoOfTheHandleMidBodyStopsItsHandlersItsSinkAndItsConnection) {
    constexpr size_t Size = 256 << 20, Piece = 64 << 10;
    const std::string piece(Piece, 'b');
    struct Sent {
        size_t bytes = 0;
        bool cut = false;  // a write failed: the client went away
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> bodies;  // one for each request whose answer has ended
    Testing::LocalHttpServer<> local;
    local.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        auto sent = std::make_shared<Sent>();
        res.set_content_provider(
            Size, "application/octet-stream",
            [&, sent](size_t, size_t length, httplib::DataSink& sink) {
                const size_t n = std::min(length, Piece);
                if (!sink.write(piece.data(), n)) {
                    sent->cut = true;
                    return false;
                }
                sent->bytes += n;
                return true;
            },
            [&, sent](bool) {
                std::lock_guard lock(mutex);
                bodies.push_back(*sent);
                changed.notify_all();
            });
    });
    local.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("s", "text/plain");
    });
    const std::string base = local.Start();
    auto& http = runtime().Service<Engine::HttpService>();

    for (const bool toSink : {false, true}) {
        SCOPED_TRACE(toSink ? "the body goes to a sink" : "the body goes to the main thread");
        int calls = 0;
        bool done = false;
        auto witness = std::make_shared<int>(0);  // held by the handlers alone
        auto tally = std::make_shared<SinkTally>();
        Engine::HttpHandlers handlers{
            .onHeaders = [&calls, witness](long) { ++calls; },
            .onProgress = [&calls, witness](uint64_t) { ++calls; },
            .onDone = [&done, witness](const HttpResult&) { done = true; }};
        if (toSink)
            handlers.sink = std::make_shared<TallySink>(tally);
        else
            handlers.onData = [&calls, witness](std::string_view) { ++calls; };
        auto transfer = http.Start(
            {.url = base + "/big", .bodyKind = Engine::HttpBodyKind::Archive}, std::move(handlers));
        ASSERT_TRUE(PumpUntil([&] { return transfer.receivedBytes() >= (1u << 20); }));
        transfer = {};
        EXPECT_FALSE(transfer);
        EXPECT_EQ(witness.use_count(), 1) << "the handlers went with the handle, on this thread";
        const int callsAtDrop = calls;
        size_t sunkAtDrop = 0;
        {
            std::lock_guard lock(tally->mutex);
            sunkAtDrop = tally->bytes;
        }
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !bodies.empty(); }))
                << "the server did not see the connection end";
            EXPECT_TRUE(bodies.back().cut);
            EXPECT_LT(bodies.back().bytes, Size);
            bodies.clear();
        }
        if (toSink) {
            ASSERT_TRUE(PumpUntil([&] { return tally->destroyed.try_acquire(); }));
        }
        clock().Frames(3);
        EXPECT_EQ(calls, callsAtDrop);
        EXPECT_FALSE(done);
        {
            std::lock_guard lock(tally->mutex);
            EXPECT_EQ(tally->bytes, sunkAtDrop);
            EXPECT_FALSE(tally->completed);
        }
        auto next = Get({.url = base + "/small"});
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->networkError()) << next->errorText;
    }
}

// A transfer whose network side had ended, let go of before its end was handed over: its
// connection went back, and the next transfer to the server reuses it.
TEST_F(HttpServiceTest, LettingGoOfAnEndedTransferBeforeItsEndIsDeliveredKeepsItsConnection) {
    std::mutex mutex;
    std::vector<int> clientPorts;
    Testing::LocalHttpServer<> local;
    local.server.Get("/f", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        clientPorts.push_back(req.remote_port);
        res.set_content(std::string(1000, 'f'), "text/plain");
    });
    const std::string base = local.Start();
    // The sink's end is the network thread's last call: libcurl is done with the connection.
    class EndSignal final : public Engine::HttpStreamSink {
    public:
        std::string OnBody(std::string_view) override { return {}; }
        std::string OnComplete() override {
            ended.release();
            return {};
        }
        std::binary_semaphore ended{0};
    };
    auto sink = std::make_shared<EndSignal>();
    bool done = false;
    auto transfer = runtime().Service<Engine::HttpService>().Start(
        {.url = base + "/f"}, {.onDone = [&](const HttpResult&) { done = true; }, .sink = sink});
    ASSERT_TRUE(sink->ended.try_acquire_for(10s));
    transfer = {};
    clock().Frames(2);
    EXPECT_FALSE(done);
    ASSERT_TRUE(Get({.url = base + "/f"}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 2u);
    EXPECT_EQ(clientPorts[0], clientPorts[1]);
}

// Shutdown ends every transfer; the handles that hold them may be let go of afterwards, also
// once the service itself is gone, and one started after the shutdown has ended inside Start.
TEST_F(HttpServiceTest, AHandleMayBeLetGoOfAfterShutdownAndAfterTheService) {
    std::atomic<bool> arrived{false}, release{false};
    Testing::LocalHttpServer<> local;
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        arrived = true;
        res.set_content_provider(100, "text/plain", [&](size_t, size_t, httplib::DataSink&) {
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!release && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            return false;
        });
    });
    const std::string base = local.Start();
    std::vector<HttpResult> ends;
    auto record = [&](const HttpResult& r) { ends.push_back(r); };
    Engine::HttpTransfer running, late, outlives;
    {
        Engine::HttpService http(runtime());
        running = http.Start({.url = base + "/stall"}, {.onDone = record});
        outlives = http.Start({.url = base + "/stall"}, {.onDone = record});
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!arrived) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                << "the request did not reach the server within 10 s";
            std::this_thread::yield();
        }
        http.Shutdown();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_TRUE(ends[0].shutdown && ends[1].shutdown);
        EXPECT_TRUE(running.finished());
        late = http.Start({.url = base + "/stall"}, {.onDone = record});
        ASSERT_EQ(ends.size(), 3u) << "ended inside Start";
        EXPECT_TRUE(ends[2].shutdown);
        EXPECT_TRUE(late.finished());
        running = {};
        late.Abort();
        late = {};
    }
    outlives.Abort();
    outlives = {};
    EXPECT_EQ(ends.size(), 3u);
    release = true;
}

TEST_F(HttpServiceTest, ATransferStartedByACompletionAtShutdownStillEndsOnce) {
    std::atomic<bool> arrived{false}, release{false};
    Testing::LocalHttpServer<> local;
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        arrived = true;
        res.set_content_provider(100, "text/plain", [&](size_t, size_t, httplib::DataSink&) {
            // Held until the test ends; a test that ends early lets it go after 10 s.
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!release && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            return false;
        });
    });
    const std::string base = local.Start();
    for (const std::string& next : {base + "/stall", std::string("not a url")}) {
        SCOPED_TRACE(next);
        arrived = false;
        int firstDone = 0, secondDone = 0;
        {
            // The handles outlive the service: they hold ended transfers by then.
            Engine::HttpTransfer first, second;
            Engine::HttpService http(runtime());
            first = http.Start({.url = base + "/stall"}, {.onDone = [&](const HttpResult& r) {
                                   ++firstDone;
                                   EXPECT_TRUE(r.shutdown);
                                   // An owner that retries at once, against the rule for
                                   // `shutdown`.
                                   second = http.Start(
                                       {.url = next},
                                       {.onDone = [&](const HttpResult&) { ++secondDone; }});
                               }});
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!arrived) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                    << "the request did not reach the server within 10 s";
                std::this_thread::yield();
            }
        }
        EXPECT_EQ(firstDone, 1);
        EXPECT_EQ(secondDone, 1);
    }
    release = true;
}

TEST_F(HttpServiceTest, TlsIsVerifiedAgainstTheSystemStoreOrTheGivenBundle) {
    Testing::TempDir dir;
    const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl is installed by scripts/setup.sh";
    Testing::LocalHttpServer<httplib::SSLServer> local(cert.c_str(), key.c_str());
    local.server.Get("/s", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    const std::string base = local.Start("https");

    auto untrusted = Get({.url = base + "/s"});
    ASSERT_TRUE(untrusted);
    EXPECT_TRUE(untrusted->networkError()) << "a self-signed server is refused by default";

    runtime().Service<Engine::HttpService>().SetCaBundle(cert.string());
    std::string body;
    auto trusted = Get({.url = base + "/s"}, &body);
    ASSERT_TRUE(trusted);
    EXPECT_FALSE(trusted->networkError()) << trusted->errorText;
    EXPECT_EQ(body, "secure");
}

// Whichever stores the transfers before it were verified against (the system's, kept by
// libcurl for the next connections, or a bundle's), each transfer is verified against the
// bundle set when it started, and one that cannot be read fails the transfer naming the file.
TEST_F(HttpServiceTest, EachTransferIsVerifiedAgainstTheBundleItStartedWith) {
    Testing::TempDir dir;
    const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
    const auto garbage = dir.path() / "garbage.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl is installed by scripts/setup.sh";
    Testing::WriteFile(garbage, "not a certificate\n");
    Testing::LocalHttpServer<httplib::SSLServer> local(cert.c_str(), key.c_str());
    std::atomic<int> requests{0};
    local.server.Get("/s", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("secure", "text/plain");
    });
    const std::string base = local.Start("https");
    auto& http = runtime().Service<Engine::HttpService>();

    struct Case {
        std::string bundle;
        bool trusted;
        std::string named;  // in the error text
    };
    const Case cases[] = {
        {"", false, ""},  // the system's store, read and kept
        {cert.string(), true, ""},
        {"", false, ""},  // not the connection the bundle trusted, nor its store
        {"", false, ""},
        {cert.string(), true, ""},
        {(dir.path() / "missing.pem").string(), false, "missing.pem"},
        {garbage.string(), false, "garbage.pem"},
        {cert.string(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bundle " + c.bundle);
        http.SetCaBundle(c.bundle);
        std::string body;
        auto result = Get({.url = base + "/s"}, &body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->networkError(), !c.trusted) << result->errorText;
        EXPECT_EQ(body, c.trusted ? "secure" : "");
        if (!c.named.empty()) {
            EXPECT_NE(result->errorText.find(c.named), std::string::npos) << result->errorText;
        }
    }
    EXPECT_EQ(requests.load(), 3);
}

// Redirects of hostile servers, on two loopback ports: `home` answers, `elsewhere` counts what
// reaches it. Every refused case is one network error naming the URL as sent, and nothing
// reaches the other port.
TEST_F(HttpServiceTest, RedirectsAreFollowedOnlyWhereTheRequestsHeadersMayGo) {
    Testing::LocalHttpServer<> elsewhere;
    std::mutex mutex;
    std::vector<std::string> elsewhereSaw;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        elsewhereSaw.push_back(req.method + " " + req.path + " token=" +
                               req.get_header_value("access_token") + " body=" + req.body);
        res.set_content("from elsewhere", "text/plain");
    };
    elsewhere.server.Get("/x", record);
    elsewhere.server.Post("/x", record);
    const std::string other = elsewhere.Start();

    Testing::LocalHttpServer<> home;
    std::vector<std::string> homeSaw;
    home.server.Get("/go", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other + "/x", 302);
    });
    home.server.Post("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other + "/x", 302);
    });
    home.server.Post("/stay", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/here", 302);
    });
    home.server.Post("/here", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        homeSaw.push_back(req.method + " " + req.path +
                          " token=" + req.get_header_value("access_token") + " body=" + req.body);
        res.set_content("here", "text/plain");
    });
    const std::string base = home.Start();
    const std::vector<std::pair<std::string, std::string>> token{{"access_token", "t0k"}};

    struct Case {
        const char* name;
        Engine::HttpRequestOptions options;
        const char* body;       // the answer's body; nullptr: a network error
        const char* errorPart;  // in the error text
        std::vector<std::string> elsewhere;
        std::vector<std::string> home;
    };
    const Case cases[] = {
        {"a content GET follows a CDN's redirect to another host",
         {.url = base + "/go"},
         "from elsewhere",
         "",
         {"GET /x token= body="},
         {}},
        {"libcurl takes a request's own headers along to another host: a GET that follows "
         "redirects anywhere must carry no credentials",
         {.url = base + "/go", .headers = token},
         "from elsewhere",
         "",
         {"GET /x token=t0k body="},
         {}},
        {"a POST with the game server's headers is not redirected to another port",
         {.method = "POST",
          .url = base + "/away",
          .headers = token,
          .body = "{\"k\":1}",
          .redirects = Engine::HttpRedirects::SameOrigin},
         nullptr,
         "never go to another scheme, host or port",
         {},
         {}},
        {"within its origin it follows, as a POST with its body and headers",
         {.method = "POST",
          .url = base + "/stay",
          .headers = token,
          .body = "{\"k\":1}",
          .redirects = Engine::HttpRedirects::SameOrigin},
         "here",
         "",
         {},
         {"POST /here token=t0k body={\"k\":1}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            elsewhereSaw.clear();
            homeSaw.clear();
        }
        const std::string sent = c.options.url;
        std::string body;
        auto result = Get(c.options, &body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->effectiveUrl, sent) << "the answer names the URL as sent";
        if (c.body) {
            EXPECT_FALSE(result->networkError()) << result->errorText;
            EXPECT_EQ(body, c.body);
        } else {
            EXPECT_TRUE(result->networkError());
            EXPECT_NE(result->errorText.find(sent), std::string::npos) << result->errorText;
            EXPECT_NE(result->errorText.find(c.errorPart), std::string::npos) << result->errorText;
            EXPECT_EQ(body, "");
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(elsewhereSaw, c.elsewhere);
        EXPECT_EQ(homeSaw, c.home);
    }
}

TEST_F(HttpServiceTest, ARedirectFromHttpsToPlainHttpIsNeverFollowed) {
    Testing::TempDir dir;
    const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl is installed by scripts/setup.sh";
    std::atomic<int> plainRequests{0};
    Testing::LocalHttpServer<> plain;
    plain.server.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++plainRequests;
        res.set_content("plain", "text/plain");
    });
    const std::string plainBase = plain.Start();
    Testing::LocalHttpServer<httplib::SSLServer> secure(cert.c_str(), key.c_str());
    secure.server.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plainBase + "/x", 301);
    });
    const std::string base = secure.Start("https");
    runtime().Service<Engine::HttpService>().SetCaBundle(cert.string());

    for (auto policy : {Engine::HttpRedirects::Follow, Engine::HttpRedirects::SameOrigin}) {
        std::string body;
        auto result = Get({.url = base + "/down", .redirects = policy}, &body);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->networkError());
        EXPECT_NE(result->errorText.find(base + "/down"), std::string::npos) << result->errorText;
        EXPECT_NE(result->errorText.find("from https to plain http"), std::string::npos)
            << result->errorText;
        EXPECT_EQ(body, "");
    }
    EXPECT_EQ(plainRequests.load(), 0);
}

// Hostile sizes: each case is one network error that names the URL, the bound and its setting,
// and hands the owner no more than the bound.
TEST_F(HttpServiceTest, BodiesPastTheirBoundAreRefusedAtTheHeadersOrCutOffAtTheBound) {
    Testing::TempDir dir;
    const auto plainFile = dir.path() / "zeros";
    {
        std::ofstream out(plainFile, std::ios::binary);
        out << std::string(200000, '\0');
    }
    ASSERT_EQ(std::system(("gzip -9 -k '" + plainFile.string() + "'").c_str()), 0);
    std::ifstream in(plainFile.string() + ".gz", std::ios::binary);
    const std::string gzipped((std::istreambuf_iterator<char>(in)), {});
    ASSERT_LT(gzipped.size(), 1000u);

    Testing::LocalHttpServer<> local;
    std::mutex mutex;
    std::vector<std::string> acceptEncodings;
    local.server.Get("/long", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "application/octet-stream");  // not compressed
    });
    local.server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t, httplib::DataSink& sink) {
                                             static const std::string piece(1024, 'e');
                                             return sink.write(piece.data(), piece.size());
                                         });
    });
    local.server.Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped, "application/json");
    });
    local.server.Get("/fits", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        acceptEncodings.push_back(req.get_header_value("Accept-Encoding"));
        res.set_content(std::string(3000, 'f'), "text/plain");
    });
    const std::string base = local.Start();
    runtime().Service<Engine::HttpService>().SetBodyLimits({.text = 4096, .archive = 8192});

    using Kind = Engine::HttpBodyKind;
    struct Case {
        const char* name;
        std::string path;
        Kind kind;
        const char* limit;
        const char* how;
    };
    const Case cases[] = {
        {"a text answer that announces more", "/long", Kind::Text, "4096",
         "refused at its headers"},
        {"an endless text answer", "/endless", Kind::Text, "4096", "cut off"},
        {"a small gzip answer that decodes to more", "/gzip", Kind::Text, "4096", "cut off"},
        {"an endless archive", "/endless", Kind::Archive, "8192", "cut off"},
        {"an archive sent with gzip is taken as sent, not decoded", "/gzip", Kind::Archive, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every attempt meets the bound again: an endless answer never grows past it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string body;
            auto result = Get({.url = base + c.path, .bodyKind = c.kind}, &body);
            ASSERT_TRUE(result);
            if (!c.limit) {
                EXPECT_FALSE(result->networkError()) << result->errorText;
                EXPECT_EQ(body, gzipped);
                continue;
            }
            EXPECT_TRUE(result->networkError());
            const std::string& text = result->errorText;
            EXPECT_NE(text.find(base + c.path), std::string::npos) << text;
            EXPECT_NE(text.find(c.limit), std::string::npos) << text;
            EXPECT_NE(text.find(c.kind == Kind::Text ? "textAnswerLimit" : "archiveLimit"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(c.how), std::string::npos) << text;
            EXPECT_LE(body.size(), c.kind == Kind::Text ? 4096u : 8192u);
        }
    }
    // Within their bounds both arrive whole; a text answer may be asked for compressed, an
    // archive never.
    for (Kind kind : {Kind::Text, Kind::Archive}) {
        std::string body;
        auto fits = Get({.url = base + "/fits", .bodyKind = kind}, &body);
        ASSERT_TRUE(fits);
        EXPECT_FALSE(fits->networkError()) << fits->errorText;
        EXPECT_EQ(body.size(), 3000u);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(acceptEncodings.size(), 2u);
    EXPECT_NE(acceptEncodings[0], "") << "a text answer may come compressed";
    EXPECT_EQ(acceptEncodings[1], "") << "an archive is taken as stored";
}

}  // namespace
