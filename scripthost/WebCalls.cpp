// The internal calls behind the face's web request: the engine's own WebRequest (its limits,
// proxy rules and redirect policy), sent for the logic and owned by its domain. The result is
// handed to the managed request on the main thread, in the frame's network phase, by
// Engine.WebRequest.Finish; the engine's request is let go of then. A domain that goes cancels
// what it still has in flight, and nothing of it runs afterwards.
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Log.h"
#include "engine/io/WebRequest.h"
#include "scripthost/FaceCalls.h"

namespace Downloader::FaceCalls {
namespace {

// The string at `index` of a managed string array (its elements are pointers, so the copy takes
// no alignment for granted).
std::string StringAt(MonoArray* array, size_t index) {
    MonoString* text = nullptr;
    std::memcpy(&text, mono_array_addr_with_size(array, sizeof(void*), index), sizeof(void*));
    return Utf8(text);
}

bool IsContentType(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "content-type";
}

// Hands the finished request `handle` of the domain `serial` to its managed request; runs as the
// engine's request completes.
void Finish(uint64_t serial, int64_t handle) {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain || domain->serial() != serial) return;
    std::optional<ScriptDomain::WebRequestEntry> entry = domain->TakeWebRequest(handle);
    if (!entry) return;  // aborted
    try {
        Engine::ManagedScope scope;
        if (MonoObject* managed = entry->managed->Target()) {
            const Engine::WebRequest& request = *entry->request;
            int32_t status =
                request.isNetworkError() ? 0 : static_cast<int32_t>(request.responseCode());
            const std::string& body = request.text();
            MonoArray* bytes =
                mono_array_new(mono_domain_get(), mono_get_byte_class(), body.size());
            if (!body.empty())
                std::memcpy(mono_array_addr_with_size(bytes, 1, 0), body.data(), body.size());
            MonoString* error =
                request.error().empty() ? nullptr : Engine::ToManagedString(request.error());
            MonoString* url = Engine::ToManagedString(request.url());
            void* args[] = {managed, &status, bytes, error, url};
            if (auto failure = Engine::ManagedDomain::Invoke(
                    domain->faceMethod("WebRequest", "Finish", 5), nullptr, args))
                Engine::Log::Error("A completed handler of the logic's web request to " +
                                   request.url() + " failed: " + OneLine(*failure));
        }
    } catch (const std::exception& ex) {
        Engine::Log::Error(std::string("The logic's web request finished, but its result could "
                                       "not be handed over: ") +
                           ex.what());
    }
    entry->done->Complete();  // the routines waiting on it resume in this frame
}

int64_t Send(MonoObject* managed, MonoString* method, MonoString* url, MonoArray* headerNames,
             MonoArray* headerValues, MonoArray* body, MonoString** error) {
    int64_t handle = 0;
    *error = nullptr;
    Guarded("WebRequest.Send", [&] {
        ScriptDomain& domain = Domain();
        const std::string verb = Utf8(method);
        if (verb != "GET" && verb != "POST")
            throw std::invalid_argument("a web request is a GET or a POST, not " + verb);
        auto request = verb == "GET" ? Engine::WebRequest::Get(Utf8(url))
                                     : Engine::WebRequest::Post(Utf8(url));
        request->UseBufferingReceiver();
        request->SetExpect100Continue(false);
        const size_t count = headerNames ? mono_array_length(headerNames) : 0;
        if (count != (headerValues ? mono_array_length(headerValues) : 0))
            throw std::invalid_argument("the header names and values differ in number");
        bool credentials = false;
        for (size_t i = 0; i < count; ++i) {
            std::string name = StringAt(headerNames, i);
            credentials = credentials || !IsContentType(name);
            try {
                request->SetRequestHeader(std::move(name), StringAt(headerValues, i));
            } catch (const std::invalid_argument& refused) {
                *error = Engine::ToManagedString(std::string(refused.what()) +
                                                 "; the request was not sent");
                return;
            }
        }
        // Headers of the logic's own may carry credentials: they never follow a redirect to
        // another server.
        request->SetSameOriginRedirects(credentials);
        if (body) {
            const size_t size = mono_array_length(body);
            request->SetRawBody(
                std::string(size ? mono_array_addr_with_size(body, 1, 0) : nullptr, size));
        }
        auto done = std::make_shared<Engine::AsyncOperation>();
        handle = domain.AddWebRequest(
            {request, std::make_unique<ManagedRef>(managed, domain.life()), done});
        request->OnComplete([serial = domain.serial(), handle] { Finish(serial, handle); });
        request->Send();
    });
    if (handle == 0 && !*error) {
        Engine::ManagedScope scope;
        *error = Engine::ToManagedString("the request could not be sent (see the error log)");
    }
    return handle;
}

void Abort(int64_t handle) {
    Guarded("WebRequest.Abort", [&] {
        if (auto entry = Domain().TakeWebRequest(handle)) entry->done->Complete();
    });
}

}  // namespace

void RegisterWebCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/WebCalls.def"
}

}  // namespace Downloader::FaceCalls
