#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/HTTPRequest.h"
#include "engine/io/HttpService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestRuntime.h"

namespace {

// Records the fragments a streamed request hands to its sink.
class RecordingFragments final : public Engine::HTTPFragmentSink {
public:
    std::string OnFragment(std::string_view fragment) override {
        std::lock_guard lock(mutex);
        sizes.push_back(fragment.size());
        body.append(fragment);
        return {};
    }
    std::string OnEnd() override {
        std::lock_guard lock(mutex);
        ended = true;
        return {};
    }
    std::mutex mutex;
    std::vector<size_t> sizes;
    std::string body;
    bool ended = false;
};

using HTTPRequestTest = Testing::RuntimeTest;

// The sink sees fragments of the set size, only the last one shorter, whatever the body's
// length against the fragment size and however the network cuts it.
TEST_F(HTTPRequestTest, ASinkGetsFragmentsOfTheSetSizeAndOnlyTheLastShorter) {
    constexpr size_t Fragment = 4096;
    Testing::LocalHttpServer<> local;
    local.server.Get(R"(/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t size = std::stoul(req.matches[1]);
        std::string body(size, '\0');
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
        res.set_content(body, "application/octet-stream");
    });
    const std::string base = local.Start();
    for (const size_t size :
         {size_t{1}, Fragment - 1, Fragment, Fragment + 1, 3 * Fragment, size_t{200000}}) {
        SCOPED_TRACE(size);
        auto sink = std::make_shared<RecordingFragments>();
        bool done = false;
        auto request = std::make_shared<Engine::HTTPRequest>(
            base + "/" + std::to_string(size),
            [&](Engine::HTTPRequest& r, Engine::HTTPResponse* response) {
                done = (response && response->IsStreamingFinished()) ||
                       r.State() >= Engine::HTTPRequestStates::Error;
            });
        request->UseStreaming = true;
        request->StreamFragmentSize = Fragment;
        request->FragmentSink = sink;
        request->Send();
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        EXPECT_EQ(request->State(), Engine::HTTPRequestStates::Finished) << request->Exception();
        std::lock_guard lock(sink->mutex);
        EXPECT_TRUE(sink->ended);
        ASSERT_EQ(sink->body.size(), size);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(sink->body[i], static_cast<char>('a' + i % 23)) << "at byte " << i;
        ASSERT_FALSE(sink->sizes.empty());
        for (size_t i = 0; i + 1 < sink->sizes.size(); ++i) EXPECT_EQ(sink->sizes[i], Fragment);
        EXPECT_GT(sink->sizes.back(), 0u);
        EXPECT_LE(sink->sizes.back(), Fragment);
    }
}

// Destroying a request is how its owner cancels it: the transport lets go of the connection (the
// server sees it close before the body is through) and no callback arrives afterwards.
TEST_F(HTTPRequestTest, DestroyingARequestMidTransferCancelsIt) {
    constexpr size_t Total = 64 << 20, Piece = 64 << 10;
    std::atomic<bool> goOn{false}, closed{false};
    std::binary_semaphore firstSent{0};
    Testing::LocalHttpServer<> local;
    local.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            Total, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
                // One piece, then the rest once the test says so.
                if (offset > 0) {
                    firstSent.release();
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!goOn && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::yield();
                }
                if (!sink.write(std::string(Piece, 'x').data(), Piece)) {
                    closed = true;
                    return false;
                }
                return true;
            });
    });
    const std::string base = local.Start();
    int finished = 0, progress = 0;
    auto request = std::make_unique<Engine::HTTPRequest>(
        base + "/big", [&](Engine::HTTPRequest&, Engine::HTTPResponse*) { ++finished; });
    request->UseStreaming = true;
    request->OnDownloadProgress = [&](Engine::HTTPRequest&, int64_t, int64_t) { ++progress; };
    request->Send();
    ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
    ASSERT_TRUE(firstSent.try_acquire_for(std::chrono::seconds(10)));
    request.reset();
    const int finishedAtDrop = finished, progressAtDrop = progress;
    goOn = true;
    EXPECT_TRUE(PumpUntil([&] { return closed.load(); })) << "the server wrote the whole body";
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(finished, finishedAtDrop);
    EXPECT_EQ(progress, progressAtDrop);
}

// Once the transport has shut down, a request ends inside Send (as aborted, delivering nothing);
// its owner may hold it or drop it right away, and nothing touches it afterwards.
TEST_F(HTTPRequestTest, ARequestSentAfterTheTransportShutDownEndsInsideSend) {
    runtime().Service<Engine::HttpService>().Shutdown();
    for (const bool dropAtOnce : {false, true}) {
        SCOPED_TRACE(dropAtOnce);
        int calls = 0;
        auto request = std::make_unique<Engine::HTTPRequest>(
            "http://127.0.0.1:9/x", [&](Engine::HTTPRequest&, Engine::HTTPResponse*) { ++calls; });
        request->OnDownloadProgress = [&](Engine::HTTPRequest&, int64_t, int64_t) { ++calls; };
        request->Send();
        EXPECT_EQ(request->State(), Engine::HTTPRequestStates::Aborted);
        if (dropAtOnce) request.reset();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(calls, 0);
    }
}

}  // namespace
