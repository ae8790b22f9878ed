#pragma once
// The outcome of parsing outside text (a command line, a fault's text, a manifest): the value,
// or a message that says what is wrong with the text and, where it can, what to do. For parsers
// whose callers take bad input as an ordinary outcome and report it; decoding that fails inside
// a handler throws instead (Json.h). Nodiscard: a parse whose outcome is ignored is a bug. A
// plain value type; no threading rules of its own.
//
//   Engine::ParseResult<Fault> ParseFault(std::string_view text) {
//       if (text.empty()) return Engine::ParseFailure{"the fault is empty"};
//       ...
//       return fault;
//   }
//   auto fault = ParseFault(text);
//   if (!fault) return Refuse(fault.error());
//   Use(*fault);
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace Engine {

// A failed parse of any type: converts to every ParseResult.
struct ParseFailure {
    std::string message;
};

template <class T>
class [[nodiscard]] ParseResult {
public:
    ParseResult(T value) : _value(std::move(value)) {}
    ParseResult(ParseFailure failure) : _error(std::move(failure.message)) {}

    bool ok() const { return _value.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const T& operator*() const& { return (assert(ok()), *_value); }
    T& operator*() & { return (assert(ok()), *_value); }
    T&& operator*() && { return (assert(ok()), std::move(*_value)); }
    const T* operator->() const { return &**this; }
    T* operator->() { return &**this; }

    // What is wrong with the text; empty when ok().
    const std::string& error() const { return _error; }

private:
    std::optional<T> _value;
    std::string _error;
};

}  // namespace Engine
