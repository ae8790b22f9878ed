#pragma once
// A cpp-httplib server on an ephemeral loopback port for the duration of a scope: routes are
// set on `server` before Start(); the destructor stops it and joins its thread. Declare it
// after the runtime whose requests it answers, so that it outlives nothing it serves.
#include <httplib.h>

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

    // Binds, starts serving and returns the base URL ("http://127.0.0.1:PORT").
    std::string Start(const char* scheme = "http") {
        port = server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { server.listen_after_bind(); });
        // Stop() is ignored until the loop runs, so wait for it to run.
        while (!server.is_running()) std::this_thread::yield();
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
    void Stop() {
        if (!_thread.joinable()) return;
        server.stop();
        _thread.join();
    }

    Server server;
    int port = 0;

private:
    std::thread _thread;
};

}  // namespace Testing
