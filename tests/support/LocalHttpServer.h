#pragma once
// A cpp-httplib server on an ephemeral loopback port for the duration of a scope: routes are
// set on `server` before Start(); the destructor stops it and joins its thread. Declare it
// after the runtime whose requests it answers, so that it outlives nothing it serves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace Testing {

template <class Server = httplib::Server>
class LocalHttpServer {
public:
    template <class... Args>
    explicit LocalHttpServer(Args&&... args) : server(std::forward<Args>(args)...) {
        // A kept connection would hold Stop() for the whole keep-alive time-out.
        server.set_keep_alive_timeout(1);
    }
    ~LocalHttpServer() { Stop(); }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Binds, starts serving and returns the base URL ("http://127.0.0.1:PORT"). A server that
    // cannot bind, or whose loop ends or does not run within 10 s, fails the test.
    std::string Start(const char* scheme = "http") {
        const std::string url = std::string(scheme) + "://127.0.0.1:";
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            ADD_FAILURE() << "the test server could not bind a loopback port";
            return url + "0";
        }
        _thread = std::thread([this] {
            server.listen_after_bind();
            _ended = true;
        });
        // Stop() is ignored until the loop runs, so wait for it to run.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && !_ended && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (!server.is_running())
            ADD_FAILURE() << "the test server on port " << port << " did not start serving "
                          << (_ended ? "(its loop ended)" : "within 10 s");
        return url + std::to_string(port);
    }
    void Stop() {
        if (!_thread.joinable()) return;
        server.stop();
        _thread.join();
    }

    Server server;
    int port = 0;

private:
    std::atomic<bool> _ended{false};  // set by the serving thread as its loop returns
    std::thread _thread;
};

}  // namespace Testing
