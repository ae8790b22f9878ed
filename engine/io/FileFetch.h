#pragma once
// The engine's file fetch: the content of a local file or of a URL, delivered on the main
// thread. A fetch is an AsyncOperation, so a routine simply awaits it.
//
// Accepted forms:
//   "file:///abs/path"   a file in W (the path is everything after "file://", taken as is);
//                        neither it nor its folder may be a symbolic link (Engine::Links)
//   "/abs/path", "rel"   a packaged file, at its path exactly as given
//   "http://...", "https://..."  a GET through the engine's HTTP transport
//                                (a text answer to it: bounded by its text limit, redirects
//                                followed but never from https to http)
// Local files are read on the engine's file worker (engine/core/Threads.h), never on the main
// thread. A fetch of a URL owns its transfer: letting go of the fetch before it completes
// cancels the transfer, and it then never completes. A fetch of a URL has the time-outs of a
// streamed HTTP request (FetchTimeouts), so a connection that goes silent ends it as a network
// error instead of holding its caller for good.
//
// The result follows the platform's fetch: Text() holds what was read — for HTTP also the body
// of an error status — and Error() says what went wrong, if anything. Whether a fetch "failed"
// is the caller's rule; the pipeline's is "Text() is empty".
//
//   auto fetch = runtime.Service<Engine::FileFetcher>().Fetch("file://" + path);
//   co_await fetch;
//   if (fetch->Text().empty()) Log::Error("Get local md5 error.");
//   fetch->Release();
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/AsyncOperation.h"
#include "engine/core/FileRead.h"
#include "engine/core/WorkerThread.h"
#include "engine/io/HttpService.h"

namespace Engine {

class Runtime;

// The time-outs of a fetch of an http(s) URL, the two a streamed HTTP request has
// (HTTPRequest.h): the connection's set-up, and no progress — no byte of the answer for that long
// (measured on the transport's clock, HttpService::SetClock); an answer that still moves, however
// slowly, is never cut off. Each ends the fetch with an Error() that names it.
struct FetchTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    std::chrono::milliseconds noProgress{std::chrono::seconds(20)};
};

class FileFetch final : public AsyncOperation {
public:
    explicit FileFetch(std::string url) : _url(std::move(url)) {}

    const std::string& url() const { return _url; }
    // The fetched bytes (UTF-8 text for text files); empty when nothing could be read.
    const std::string& Text() const { return _content; }
    const std::string& Bytes() const { return _content; }
    // Empty when the fetch went well; otherwise what went wrong (for HTTP error statuses the
    // status line, e.g. "HTTP/1.1 404 Not Found").
    const std::string& Error() const { return _error; }
    // The HTTP status for URLs (0 for local files and network errors).
    long status() const { return _status; }
    // True when a whole response came with a status of 400 or above: Text() holds its page and
    // Error() its status line.
    bool isHttpError() const { return _httpError; }
    // Moves the fetched bytes out, without a copy; the fetch then holds none, as after Release.
    std::string TakeBytes() { return std::exchange(_content, {}); }
    // Frees the content; the fetch keeps only its URL and error.
    void Release() {
        _content.clear();
        _content.shrink_to_fit();
    }

private:
    friend class FileFetcher;
    std::string _url;
    std::string _content;
    std::string _error;
    long _status = 0;
    bool _httpError = false;
    // A URL's transfer, while it runs; its handlers reach this fetch through a plain pointer,
    // which they may, as none runs once the fetch is gone.
    HttpTransfer _transfer;
};

class FileFetcher {
public:
    explicit FileFetcher(Runtime& runtime);
    ~FileFetcher();
    FileFetcher(const FileFetcher&) = delete;
    FileFetcher& operator=(const FileFetcher&) = delete;

    // Starts a fetch; it never completes inside this call. `timeouts` apply to URLs only.
    std::shared_ptr<FileFetch> Fetch(const std::string& url, FetchTimeouts timeouts = {});

private:
    void ReadLocal(const std::shared_ptr<FileFetch>& fetch, std::string path, Links links);

    Runtime& _runtime;
    WorkerThread _worker{"hb-files"};
};

}  // namespace Engine
