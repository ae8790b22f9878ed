#pragma once
// The client connections of the content server (ContentServer.h), internal to devserver/: the
// stream httplib reads and writes a connection through, with its time-outs and head limit, the
// state of one connection while its worker thread serves it, and the waits that the stop pipe
// ends. Everything here runs on the connection's worker thread.
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "devserver/ContentServer.h"

namespace App::Serving {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t HeadLimit = 64u << 10;  // request line and headers; a longer head is 431

enum class Wait { Ready, TimedOut, Stopped };

// Waits until `fd` reports one of `events`, `timeout` passes (negative: no limit) or the stop
// pipe becomes readable, whichever comes first. A negative `fd` waits for time or stop only.
// Every wait of the server goes through here, so Stop() ends them all at once.
Wait PollWithStop(int fd, short events, int stopFd, milliseconds timeout);

// The address of the socket's own end, or of its peer's.
void SocketAddress(int fd, bool peer, std::string& ip, int& port);

// The client connection as httplib reads and writes it: buffered reads (httplib reads a request
// head one byte at a time), non-blocking writes, every wait cut short by the stop pipe. It keeps
// the bytes of the current request's head, since httplib's header map forgets their order.
//
// It also bounds what one client can take: a request must arrive whole (head and body) within
// the request time-out of its first byte, however slowly it trickles in, and its head may be at
// most HeadLimit bytes; past either, reading fails, so httplib refuses the request and the
// connection ends (a head that is too long is answered 431).
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, int stopFd, milliseconds requestTimeout, milliseconds replyTimeout)
        : _fd(fd), _stopFd(stopFd), _requestTimeout(requestTimeout), _replyTimeout(replyTimeout) {}

    bool is_readable() const override {
        return _begin < _end ||
               (!_headTooLong && PollWithStop(_fd, POLLIN, _stopFd, Left()) == Wait::Ready);
    }
    bool is_writable() const override {
        return PollWithStop(_fd, POLLOUT, _stopFd, _replyTimeout) == Wait::Ready;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (_headTooLong) return -1;
        if (_begin == _end) {
            const ssize_t filled = Fill();
            if (filled <= 0) return filled;
        }
        const size_t count = std::min(size, _end - _begin);
        std::memcpy(ptr, _buffer + _begin, count);
        _begin += count;
        if (!_headDone) {
            const size_t from = _captured.size() < 3 ? 0 : _captured.size() - 3;
            _captured.append(ptr, count);
            const size_t end = _captured.find("\r\n\r\n", from);
            if (end != std::string::npos || _captured.find("\n\n", from) != std::string::npos) {
                _headDone = true;
            } else if (_captured.size() > HeadLimit) {
                _headTooLong = true;
                _captured.clear();
                return -1;
            }
        }
        return static_cast<ssize_t>(count);
    }

    // Writes the whole piece, or fails: a client must take each piece of a reply (at most
    // BodyPiece bytes) within the reply time-out, so one that reads a byte now and then cannot
    // hold the connection for ever.
    ssize_t write(const char* ptr, size_t size) override {
        const Clock::time_point deadline = Clock::now() + _replyTimeout;
        size_t done = 0;
        while (done < size) {
            const ssize_t sent = ::send(_fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                done += static_cast<size_t>(sent);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            const auto left =
                std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
            if (PollWithStop(_fd, POLLOUT, _stopFd, left) != Wait::Ready) return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress(_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress(_fd, false, ip, port);
    }
    socket_t socket() const override { return _fd; }

    // True when the next request of a kept-alive connection has begun to arrive.
    bool WaitForRequest(milliseconds idle) const {
        return _begin < _end || PollWithStop(_fd, POLLIN, _stopFd, idle) == Wait::Ready;
    }
    // The next request has begun: its head is captured afresh and its time starts.
    void BeginRequest() {
        _captured.clear();
        _headDone = false;
        _deadline = Clock::now() + _requestTimeout;
    }
    const std::string& captured() const { return _captured; }
    bool headTooLong() const { return _headTooLong; }

private:
    milliseconds Left() const {
        return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(_deadline - Clock::now()));
    }

    ssize_t Fill() {
        _begin = _end = 0;
        for (;;) {
            const ssize_t got = ::recv(_fd, _buffer, sizeof(_buffer), MSG_DONTWAIT);
            if (got >= 0) {
                _end = static_cast<size_t>(got);
                return got;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (PollWithStop(_fd, POLLIN, _stopFd, Left()) != Wait::Ready) return -1;
        }
    }

    int _fd;
    int _stopFd;
    milliseconds _requestTimeout;
    milliseconds _replyTimeout;
    char _buffer[4096] = {};
    size_t _begin = 0;
    size_t _end = 0;
    std::string _captured;  // the request head so far
    bool _headDone = false;
    bool _headTooLong = false;
    Clock::time_point _deadline = Clock::now() + _requestTimeout;
};

// How a connection ends after the current response.
enum class ConnectionEnd { KeepAlive, Close, Reset };

using Publisher = std::function<void(RequestRecord&&)>;

// One client connection, alive on its worker thread for as long as the connection is. The
// request handler, the content providers and the logger all run on that thread, inside
// httplib's process_request, and reach it through t_connection.
//
// A request's record is published (to the list and the log) before the client can see the end
// of its response: before the last body bytes are written, before a cut or a stall, or before
// the headers when there is no body. A test that has its response can read its record.
struct Connection {
    Connection(int fd, int stopFd, const ServeOptions& options, Publisher publisher)
        : stream(fd, stopFd, options.requestTimeout, options.replyTimeout),
          publish(std::move(publisher)) {}

    void BeginRequest() {
        stream.BeginRequest();
        ranges.clear();
        bodyBytes = 0;
        fault.clear();
        refusal.clear();
        pending.reset();
        published = false;
        handled = false;
    }

    void Publish() {
        if (published || !pending) return;
        published = true;
        pending->bytesSent = bodyBytes;
        publish(std::move(*pending));
        pending.reset();
    }

    ConnectionStream stream;
    Publisher publish;
    httplib::Ranges ranges;  // taken from httplib before routing, so that we answer them
    uint64_t bodyBytes = 0;
    std::string fault;
    std::string refusal;  // why the file asked for is not served
    std::optional<RequestRecord> pending;
    bool published = false;
    bool handled = false;  // our handler answered; otherwise httplib refused the request
    ConnectionEnd end = ConnectionEnd::KeepAlive;
};

// The connection its worker thread serves, while it serves one.
extern thread_local Connection* t_connection;

// Closes the client's socket as the connection ends: cleanly, or with a reset.
void CloseSocket(int fd, int stopFd, ConnectionEnd end);

}  // namespace App::Serving
