// A loopback TCP relay that adds a fixed delay to everything it passes on, in both directions, so
// that a local server looks like one at the far end of a slow link: each piece of data is sent on
// half the round trip after it arrived. A benchmark fixture, not a product: loopback only.
//
//   hotboot_delay_proxy UPSTREAM_PORT ROUND_TRIP_MS     prints "listening on PORT", runs until
//   killed
//
// Each connection gets two relays (client to server, server to client); each relay has a reader
// thread that timestamps what it reads and a writer thread that sends it when its time has come,
// so the delay holds whatever the data rate (bandwidth is not limited).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
    Clock::time_point due;
    std::string bytes;  // empty: the sender closed its side
};

// One direction of one connection.
class Relay {
public:
    Relay(int from, int to, std::chrono::microseconds delay)
        : _from(from), _to(to), _delay(delay) {}

    void Run() {
        std::thread writer([this] { Write(); });
        Read();
        writer.join();
    }

private:
    void Read() {
        std::string buffer(256 << 10, '\0');
        for (;;) {
            const ssize_t n = ::read(_from, buffer.data(), buffer.size());
            Piece piece{Clock::now() + _delay,
                        n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : ""};
            {
                std::lock_guard lock(_mutex);
                _queue.push_back(std::move(piece));
            }
            _ready.notify_one();
            if (n <= 0) return;
        }
    }

    void Write() {
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(_mutex);
                _ready.wait(lock, [this] { return !_queue.empty(); });
                piece = std::move(_queue.front());
                _queue.pop_front();
            }
            std::this_thread::sleep_until(piece.due);
            if (piece.bytes.empty()) {
                ::shutdown(_to, SHUT_WR);
                return;
            }
            std::string_view rest = piece.bytes;
            while (!rest.empty()) {
                const ssize_t n = ::write(_to, rest.data(), rest.size());
                if (n <= 0) {
                    ::shutdown(_from, SHUT_RD);  // the other side is gone: stop reading too
                    return;
                }
                rest.remove_prefix(static_cast<size_t>(n));
            }
        }
    }

    int _from, _to;
    std::chrono::microseconds _delay;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<Piece> _queue;
};

int ConnectUpstream(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hotboot_delay_proxy UPSTREAM_PORT ROUND_TRIP_MS\n");
        return 2;
    }
    const int upstream = std::atoi(argv[1]);
    const auto half = std::chrono::microseconds(std::atol(argv[2]) * 500);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("hotboot_delay_proxy: cannot listen on loopback");
        return 1;
    }
    std::printf("listening on %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread([client, upstream, half] {
            const int server = ConnectUpstream(upstream);
            if (server < 0) {
                ::close(client);
                return;
            }
            const int on = 1;
            for (int fd : {client, server})
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto up = std::make_unique<Relay>(client, server, half);
            auto down = std::make_unique<Relay>(server, client, half);
            std::thread upThread([&] { up->Run(); });
            down->Run();
            upThread.join();
            ::close(client);
            ::close(server);
        }).detach();
    }
}
