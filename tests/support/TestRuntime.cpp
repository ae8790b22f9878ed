#include "tests/support/TestRuntime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "boot/Hubs.h"

namespace Testing {

void ClearHubs() {
    Downloader::ForEachHubEvent([](auto& event) { event.Clear(); });
}

bool RuntimeTest::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        _clock->Frame();
        if (done()) break;
        _runtime->WaitForWork(std::chrono::milliseconds(5));
    }
    return true;
}

RawHttpCapture::RawHttpCapture(std::string response) : _response(std::move(response)) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listen, 16) != 0)
        throw std::runtime_error("the capture server could not listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { Serve(); });
}

RawHttpCapture::~RawHttpCapture() {
    _stop = true;
    _thread.join();
    ::close(_listen);
}

std::vector<std::string> RawHttpCapture::Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

void RawHttpCapture::Serve() {
    while (!_stop) {
        pollfd waiting{_listen, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        int client = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        size_t needed = std::string::npos;
        while (!_stop) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) continue;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
            size_t headEnd = request.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            if (needed == std::string::npos) {
                needed = headEnd + 4;
                std::string lower = request.substr(0, headEnd);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                    needed += std::stoul(lower.substr(at + 18));
            }
            if (request.size() >= needed) break;
        }
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(request);
        }
        ::send(client, _response.data(), _response.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

RuntimeTest::RuntimeTest(Engine::RuntimePlatform platform)
    : _w(_temp.path() / "W"), _p(_temp.path() / "P"), _platform(platform) {
    std::filesystem::create_directories(_w);
    std::filesystem::create_directories(_p);
    ClearHubs();
    StartRuntime();
}

void RuntimeTest::StartRuntime() {
    _runtime = std::make_unique<Engine::Runtime>(
        Engine::RuntimeSettings{.platform = {.platform = _platform,
                                             .dataDir = _w,
                                             .packageDir = _p,
                                             .launchUrlHandler = false,
                                             .randomSeed = 1,
                                             .locale = ""}});
    _clock = std::make_unique<Engine::ManualClock>(*_runtime);
}

void RuntimeTest::RestartRuntime(const std::function<void()>& between) {
    _clock.reset();
    _runtime.reset();
    if (between) between();
    StartRuntime();
}

void RuntimeTest::TearDown() {
    _clock.reset();
    _runtime.reset();
}

RuntimeTest::~RuntimeTest() {
    _clock.reset();
    _runtime.reset();
    ClearHubs();
}

}  // namespace Testing
