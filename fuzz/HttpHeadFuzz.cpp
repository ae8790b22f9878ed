// The head of an HTTP response, read line by line as the transport's header callback reads it:
// the status lines of a redirect chain, the header fields a stream sink is told (validators,
// Accept-Ranges, Content-Range) and the Location, which is then checked as a redirect the
// transport is asked to follow. The first byte chooses how the transfer was sent (over https or
// not; a same-origin transfer or not), the rest is the head, one line per "\n".
#include <string>
#include <string_view>

#include "engine/io/HttpHeadReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The canonical text of a Content-Range that reads, for the round trip.
std::string TextOf(const Engine::HttpContentRange& range) {
    if (!range.start) return "bytes */" + std::to_string(*range.total);
    return "bytes " + std::to_string(*range.start) + "-0" +
           (range.total ? "/" + std::to_string(*range.total) : std::string());
}

void CheckContentRange(std::string_view value) {
    const Engine::HttpContentRange range = Engine::ReadContentRange(value);
    if (!range.start && !range.total) return;
    Fuzz::Check(value.starts_with("bytes "), "a Content-Range not in bytes reads");
    const Engine::HttpContentRange again = Engine::ReadContentRange(TextOf(range));
    Fuzz::Check(again.start == range.start && again.total == range.total,
                "a Content-Range reads otherwise from its own canonical text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool secure = data[0] & 1;
    const auto policy =
        data[0] & 2 ? Engine::HttpRedirects::SameOrigin : Engine::HttpRedirects::Follow;
    const std::string text = Fuzz::Text(data + 1, size - 1);
    const std::string sentUrl =
        secure ? "https://127.0.0.1:8443/a/b?c" : "http://127.0.0.1:8000/a/b?c";

    Engine::HttpResponseHead head;
    std::string location;
    bool rangeSeen = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view raw =
            rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(raw.size());
        const std::string_view line = Engine::HeaderLineText(raw);
        Fuzz::Check(!line.ends_with('\n') && !line.ends_with('\r'), "a header line keeps its end");
        if (Engine::IsStatusLine(line)) {
            head = {};
            location.clear();
            rangeSeen = false;
            continue;
        }
        if (line.empty()) continue;
        Engine::ReadHeaderLine(head, line);
        if (const size_t colon = line.find(':');
            colon != std::string_view::npos &&
            Engine::SameHeaderName(line.substr(0, colon), "content-range")) {
            rangeSeen = true;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            CheckContentRange(value);
        }
        if (const auto value = Engine::LocationOf(line)) {
            Fuzz::Check(value->empty() || (value->front() != ' ' && value->front() != '\t'),
                        "a Location keeps its leading blanks");
            location = std::string(*value);
        }
    }
    Fuzz::Check(rangeSeen || (!head.rangeStart && !head.rangeTotal),
                "a range was read from a head without a Content-Range");

    if (location.empty()) return 0;
    const auto origin = Engine::OriginOf(sentUrl);
    Fuzz::Check(origin.has_value(), "the URL sent has no origin");
    const std::string refusal = Engine::RedirectRefusal({.sentUrl = sentUrl,
                                                         .from = sentUrl,
                                                         .location = location,
                                                         .secure = secure,
                                                         .policy = policy,
                                                         .origin = *origin});
    if (!refusal.empty()) {
        Fuzz::Check(refusal.starts_with("the server answered " + sentUrl),
                    "a refused redirect does not name the request");
        // The Location is shown by its start only, however long it is.
        Fuzz::Check(refusal.size() < 2048, "a refused redirect shows all of a long Location");
        return 0;
    }
    const auto target = Engine::ResolveLocation(sentUrl, location);
    Fuzz::Check(target.has_value(), "a redirect to no URL is followed");
    const std::string& scheme = target->second.scheme;
    Fuzz::Check(scheme == "https" || (scheme == "http" && !secure),
                "a redirect is followed to another scheme than http(s), or from https to http");
    Fuzz::Check(policy != Engine::HttpRedirects::SameOrigin || target->second == *origin,
                "a same-origin transfer follows a redirect to another origin");
    return 0;
}
