#pragma once
// The fixture most tests start from: a fresh engine runtime on the manual clock, a temporary
// W and P that are removed afterwards, a capture of every log line, and event hubs emptied
// before and after the test (they are process-wide, like the platform's static events).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Subscription.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/TestFiles.h"

namespace Testing {

// Empties every event of the five hubs.
void ClearHubs();

class RuntimeTest : public ::testing::Test {
public:
    // The runtime reports `platform` (the android one for the tests of the Android side).
    explicit RuntimeTest(Engine::RuntimePlatform platform = Engine::RuntimePlatform::Desktop);
    ~RuntimeTest() override;
    // Shuts the runtime down (OnDestroy of every component) while the derived fixture's members
    // still live, so components may write to them to the end. Test-body locals are gone by then.
    void TearDown() override;

    // A kill and a new start on the same W and P: the runtime ends (its queued background jobs
    // still run), `between` lets go of what the process held, and a new runtime and clock start.
    void RestartRuntime(const std::function<void()>& between);

    Engine::Runtime& runtime() { return *_runtime; }
    Engine::Scene& scene() { return _runtime->scene(); }
    Engine::ManualClock& clock() { return *_clock; }
    const std::filesystem::path& W() const { return _w; }
    const std::filesystem::path& P() const { return _p; }

    // Runs frames (1/60 s each on the manual clock) until `done` holds, waiting for network
    // activity between frames instead of sleeping. Gives up after `limit` of real time.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Keeps a hub subscription until the fixture ends.
    void Keep(Engine::Subscription subscription) { _kept.push_back(std::move(subscription)); }

    Engine::LogCapture log;

private:
    std::vector<Engine::Subscription> _kept;
    TempDir _temp;
    std::filesystem::path _w;
    std::filesystem::path _p;
    void StartRuntime();

    Engine::RuntimePlatform _platform;
    std::unique_ptr<Engine::Runtime> _runtime;
    std::unique_ptr<Engine::ManualClock> _clock;
};

// A loopback TCP server that answers every request with one fixed response and keeps the raw
// bytes of each request (request line, headers in the order sent, body). For tests of what a
// client puts on the wire, where an HTTP library's parsed view would lose the order.
class RawHttpCapture {
public:
    explicit RawHttpCapture(std::string response =
                                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\nok");
    ~RawHttpCapture();
    int port() const { return _port; }
    std::vector<std::string> Requests() const;

private:
    void Serve();
    std::string _response;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};

// Records what a handler received, in order, for assertions on sequences of events.
template <class T>
struct Recorder {
    std::vector<T> seen;
    void Add(T value) { seen.push_back(std::move(value)); }
};

}  // namespace Testing
