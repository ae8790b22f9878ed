// The client connections of the content server: the waits that the stop pipe ends, the
// addresses of a socket, and how a connection's socket is closed.
#include "devserver/ContentConnection.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace App::Serving {

Wait PollWithStop(int fd, short events, int stopFd, milliseconds timeout) {
    const bool forever = timeout.count() < 0;
    const Clock::time_point deadline = Clock::now() + (forever ? milliseconds(0) : timeout);
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
            wait = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Stopped;
        }
        if (fds[0].revents != 0) return Wait::Stopped;
        if (fds[1].revents != 0) return Wait::Ready;
        if (!forever && Clock::now() >= deadline) return Wait::TimedOut;
    }
}

void SocketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(raw, length, host, sizeof(host), service, sizeof(service),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    std::from_chars(service, service + std::strlen(service), port);
}

thread_local Connection* t_connection = nullptr;

void CloseSocket(int fd, int stopFd, ConnectionEnd end) {
    if (end == ConnectionEnd::Reset) {
        // A reset throws away what is still queued to send, so first let the bytes already
        // written reach the client (for up to a second): "drop=N" then delivers all N bytes.
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
        int queued = 0;
        while (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < giveUp)
            if (PollWithStop(-1, 0, stopFd, milliseconds(1)) == Wait::Stopped) break;
        // A zero linger time makes close() send a reset instead of a clean end.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    } else {
        // End our side first and drop what the client still sent, so that close() does not
        // turn the clean end into a reset that could destroy the response in flight.
        ::shutdown(fd, SHUT_WR);
        char scratch[4096];
        for (int pieces = 0; pieces < 64; ++pieces)
            if (::recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT) <= 0) break;
    }
    ::close(fd);
}

}  // namespace App::Serving
