#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/io/HTTPRequest.h"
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

}  // namespace
