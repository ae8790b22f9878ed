#include "engine/io/FileFetch.h"

#include <cstring>

#include "engine/core/FileRead.h"
#include "engine/core/Threads.h"
#include "engine/io/HttpService.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

FileFetcher::FileFetcher(Runtime& runtime) : _runtime(runtime) {}

FileFetcher::~FileFetcher() = default;

void FileFetcher::ReadLocal(const std::shared_ptr<FileFetch>& fetch, std::string path,
                            Links links) {
    // `this` outlives the job: _worker is our member, and its destructor joins its thread.
    _worker.Post([this, fetch, path = std::move(path), links] {
        FileRead read = ReadWholeFile(path, links);
        std::string content;
        std::string error;
        if (read)
            content = std::move(read).bytes();
        else
            error = "cannot read " + path + " (" + read.failure().Describe() + ")";
        _runtime.PostToMainThread(
            [fetch, content = std::move(content), error = std::move(error)]() mutable {
                fetch->_content = std::move(content);
                fetch->_error = std::move(error);
                fetch->Complete();
            });
    });
}

std::shared_ptr<FileFetch> FileFetcher::Fetch(const std::string& url, FetchTimeouts timeouts) {
    ENGINE_CHECK_MAIN_THREAD();
    auto fetch = std::make_shared<FileFetch>(url);
    if (url.starts_with("http://") || url.starts_with("https://")) {
        FileFetch* const target = fetch.get();
        fetch->_transfer = _runtime.Service<Engine::HttpService>().Start(
            {.url = url,
             .connectTimeout = timeouts.connect,
             .noProgressTimeout = timeouts.noProgress},
            {.onData = [target](std::string_view bytes) { target->_content.append(bytes); },
             .onDone =
                 [target](const HttpResult& result) {
                     target->_transfer = {};  // ended: the transfer's memory goes now
                     target->_status = result.status;
                     if (result.networkError()) {
                         target->_content.clear();
                         target->_error = result.errorText;
                     } else if (result.httpError()) {
                         target->_httpError = true;
                         target->_error = result.statusLine.empty()
                                              ? "HTTP status " + std::to_string(result.status)
                                              : result.statusLine;
                     }
                     target->Complete();  // its waiters may let go of the fetch
                 }});
        return fetch;
    }
    if (url.starts_with("file://")) {
        ReadLocal(fetch, url.substr(std::strlen("file://")), Links::Refuse);
        return fetch;
    }
    if (auto scheme = url.find("://"); scheme != std::string::npos && url.find('/') > scheme) {
        // Some other scheme: nothing to read. Completed through the main-thread queue, so never
        // inside this call.
        _runtime.PostToMainThread([fetch] {
            fetch->_error =
                "cannot fetch " + fetch->url() + ": only file:// and http(s):// URLs are supported";
            fetch->Complete();
        });
        return fetch;
    }
    ReadLocal(fetch, url, Links::Follow);
    return fetch;
}

}  // namespace Engine
