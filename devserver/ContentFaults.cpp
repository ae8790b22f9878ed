// The faults the content server injects: their syntax, how a fault text is read, and the text
// of a fault.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "devserver/ContentServer.h"
#include "engine/core/LogText.h"

namespace App {

namespace {

using std::chrono::milliseconds;

// Accepts decimal digits alone, and the whole text must be consumed: from_chars takes no leading
// space and, for an unsigned type, no sign, and the end check rejects "10x", although `out`
// already holds 10 by then. A number too big for 64 bits comes back as an error. Use `out` only
// after true.
bool ParseCount(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Kept in step by hand with ParseFault and ToString: a new kind needs a line here, a place in the
// flag or valued test, a branch that stores it and a line in ToString.
std::string FaultSyntaxText() {
    return "A fault is PREFIX:kind[=value][,kind[=value]...][,times=N]. It applies to requests\n"
           "whose URL-decoded path starts with PREFIX; the first matching fault with uses left\n"
           "wins. The kinds:\n"
           "  status=N      answer the error status N (400..599) with a short text body\n"
           "  delay=MS      wait MS milliseconds before answering\n"
           "  stall         send the headers (with the real length), then nothing until the\n"
           "                client gives up or the server stops\n"
           "  drop=N        send the headers and N body bytes, then reset the connection\n"
           "  truncate=N    declare the real length, send N body bytes, then close cleanly\n"
           "  nolength      send the body chunked, without Content-Length\n"
           "  norange       ignore Range: answer with the whole file, without Accept-Ranges\n"
           "  rate=BPS      send the body at BPS bytes per second\n"
           "  times=N       apply to the first N matching requests only, then serve normally\n"
           "status and delay apply to every matching request; the body kinds shape only the\n"
           "body of a successful GET. status combines only with delay; stall, drop and\n"
           "truncate exclude each other.\n"
           "Examples: /ServerConfig.json:status=500   /v1/AssetBundles/:drop=1000,times=2\n";
}

// Reads the kinds left to right into one Fault and returns at the first problem. Rules about a
// single kind are checked inside the loop, rules about combinations after it, so the order in
// which kinds are written does not matter.
Engine::ParseResult<Fault> ParseFault(std::string_view text) {
    auto bad = [&](const std::string& why) {
        return Engine::ParseFailure{"fault " + Engine::Quoted(text) + ": " + why +
                                    " (the form is PREFIX:kind[=value][,...][,times=N])"};
    };
    // The last colon splits, so a prefix may itself hold colons: "/a:b:stall" gives the prefix
    // "/a:b" and the kind "stall". No kind or value contains one.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return bad("no ':' between the path prefix and the kinds");
    Fault fault;
    fault.prefix = std::string(text.substr(0, colon));
    if (fault.prefix.empty() || fault.prefix[0] != '/')
        return bad("the path prefix must start with '/' (use '/' for every path)");
    std::string_view kinds = text.substr(colon + 1);
    if (kinds.empty()) return bad("no fault kind after ':'");

    // The names read so far, to refuse repeats and, after the loop, to tell whether `times` stood
    // alone.
    std::vector<std::string> seen;
    while (true) {
        const size_t comma = kinds.find(',');
        // Without a comma `comma` is npos and substr takes all that is left, which makes this the
        // last item.
        const std::string_view item = kinds.substr(0, comma);
        const size_t equals = item.find('=');
        const std::string name(item.substr(0, equals));
        // Kept apart from an empty value, so that "stall=" is refused as a flag with a value and
        // "drop=" as a missing number.
        const bool hasValue = equals != std::string_view::npos;
        const std::string_view value = hasValue ? item.substr(equals + 1) : std::string_view{};
        if (name.empty()) return bad("an empty kind");
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return bad(Engine::Quoted(name) + " is given twice");
        seen.push_back(name);

        const bool flag = name == "stall" || name == "nolength" || name == "norange";
        const bool valued = name == "status" || name == "delay" || name == "drop" ||
                            name == "truncate" || name == "rate" || name == "times";
        if (!flag && !valued)
            return bad("unknown kind " + Engine::Quoted(name) +
                       "; the kinds are status, delay, stall, drop, truncate, nolength, norange, "
                       "rate and times");
        if (flag && hasValue) return bad(Engine::Quoted(name) + " takes no value");
        uint64_t number = 0;
        if (valued && (!hasValue || !ParseCount(value, number)))
            return bad(Engine::Quoted(name) + " needs a whole number, as in " +
                       (name == "status" ? "status=500" : name + "=1000"));

        if (name == "status") {
            // The range is checked on the 64-bit number, before the cast to int could change it.
            if (number < 400 || number > 599)
                return bad("status must be an error status, 400..599");
            fault.status = static_cast<int>(number);
        } else if (name == "delay") {
            // The limit is one hour. Zero is accepted and means no wait.
            if (number > 3600000u) return bad("delay is in milliseconds, at most 3600000");
            fault.delay = milliseconds(number);
        } else if (name == "stall") {
            fault.stall = true;
        } else if (name == "drop") {
            // Zero is valid here and for truncate: the headers go out and no body byte follows.
            // Both are optionals, so 0 stays distinct from not given.
            fault.drop = number;
        } else if (name == "truncate") {
            fault.truncate = number;
        } else if (name == "nolength") {
            fault.noLength = true;
        } else if (name == "norange") {
            fault.noRange = true;
        } else if (name == "rate") {
            // A rate of 0 stands for "no rate" in Fault, so it cannot be a value.
            if (number == 0) return bad("rate must be at least 1 byte per second");
            fault.rate = number;
        } else if (name == "times") {
            // The upper bound keeps the number within an int for the cast below.
            if (number == 0 || number > 1000000000) return bad("times must be 1 or more");
            fault.times = static_cast<int>(number);
        }
        if (comma == std::string_view::npos) break;
        // After a trailing comma this leaves an empty text, and the next round reports "an empty
        // kind": "stall," is refused.
        kinds.remove_prefix(comma + 1);
    }

    // The optionals count by being present, so drop=0 is a body kind too. The rate counts by being
    // nonzero.
    const bool bodyKind = fault.stall || fault.drop || fault.truncate || fault.noLength ||
                          fault.noRange || fault.rate;
    // Names are unique by now, so one name together with `times` means that nothing else was
    // given.
    if (seen.size() == 1 && fault.times) return bad("times needs a fault kind to count");
    // Handle answers a status fault before any file is opened and passes no shape on to SendBody,
    // so a body kind beside it would silently do nothing.
    if (fault.status && bodyKind)
        return bad("status replaces the body, so it combines only with delay and times");
    // Counts how many ways of ending the body were asked for: "stall,drop=5" gives 2 and is
    // refused. Otherwise BodyTransfer would stall first and not reach the cut.
    const int cuts = static_cast<int>(fault.stall) + static_cast<int>(fault.drop.has_value()) +
                     static_cast<int>(fault.truncate.has_value());
    if (cuts > 1) return bad("stall, drop and truncate exclude each other");
    if (fault.stall && fault.rate) return bad("a stall sends nothing, so a rate means nothing");
    return fault;
}

// Writes the kinds in a fixed order, not as typed: "/a:rate=5,delay=10" becomes
// "/a:delay=10,rate=5". For a fault from ParseFault the result parses again to the same fault.
// Handle puts this text in the request's record and log line.
std::string ToString(const Fault& fault) {
    std::vector<std::string> kinds;
    if (fault.status) kinds.push_back("status=" + std::to_string(*fault.status));
    if (fault.delay.count() > 0) kinds.push_back("delay=" + std::to_string(fault.delay.count()));
    if (fault.stall) kinds.push_back("stall");
    if (fault.drop) kinds.push_back("drop=" + std::to_string(*fault.drop));
    if (fault.truncate) kinds.push_back("truncate=" + std::to_string(*fault.truncate));
    if (fault.noLength) kinds.push_back("nolength");
    if (fault.noRange) kinds.push_back("norange");
    if (fault.rate > 0) kinds.push_back("rate=" + std::to_string(fault.rate));
    // A fault that does nothing still needs a kind to be valid syntax, as after
    // "/a:delay=0,times=2". This must come before `times` is added, which would make the list
    // non-empty.
    if (kinds.empty()) kinds.push_back("delay=0");
    // The configured number, not the uses left: TakeFault counts uses outside the Fault.
    if (fault.times) kinds.push_back("times=" + std::to_string(*fault.times));
    std::string text = fault.prefix + ":";
    for (size_t i = 0; i < kinds.size(); ++i) text += (i ? "," : "") + kinds[i];
    return text;
}

}  // namespace App
