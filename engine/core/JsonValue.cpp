// The JSON value tree: its types and errors, the values and their accessors, and the tree as a
// slot of the record mapping.
#include "engine/core/Json.h"

#include <algorithm>
#include <set>

#include "engine/core/JsonNumberText.h"
#include "engine/core/LogText.h"

namespace Engine::Json {

namespace {

// TypeName brings its own article, so the reason reads like "expected a string, found a number".
[[noreturn]] void ThrowWrongType(std::string_view expected, Type found) {
    std::string reason = "expected ";
    reason += expected;
    reason += ", found ";
    reason += TypeName(found);
    throw DecodeError(std::move(reason));
}

}  // namespace

std::string_view TypeName(Type type) {
    switch (type) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return "a boolean";
        case Type::Number:
            return "a number";
        case Type::String:
            return "a string";
        case Type::Array:
            return "an array";
        case Type::Object:
            return "an object";
    }
    // Reached only by a value outside the enumeration, since the switch covers its members.
    return "an unknown type";
}

// The bare reason is kept beside the full message so that OnValue can put a path before it and
// ReadText can add a position without repeating the "JSON decoding failed" prefix. The base class
// is initialised first, so `reason` is still whole when the message is built and is moved only
// afterwards.
DecodeError::DecodeError(std::string reason)
    : std::runtime_error("JSON decoding failed: " + reason), _reason(std::move(reason)) {}

DecodeError::DecodeError(std::string reason, size_t offset, size_t line, size_t column)
    : std::runtime_error("JSON decoding failed at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + " (byte " + std::to_string(offset) +
                         "): " + reason),
      _reason(std::move(reason)),
      _offset(offset),
      _line(line),
      _column(column) {}

// ---------------------------------------------------------------------------------------------
// Value

Value::Value() noexcept = default;
Value::~Value() = default;
// Copies the whole subtree, since arrays and objects hold their children by value.
Value::Value(const Value& other) = default;
// Being noexcept lets a growing vector of values move its elements instead of copying their
// subtrees. The source keeps its alternative with the contents moved out; it does not become null.
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;

Value Value::Bool(bool value) {
    Value result;
    result._data.emplace<bool>(value);
    return result;
}

// Numbers are stored as text whatever type they came from, and converted again when read. The
// formatted text is copied into a string because the buffer ends with this call.
Value Value::Number(std::int64_t number) {
    std::array<char, 32> buffer{};
    Value result;
    result._data.emplace<Numeral>(Numeral{std::string(Detail::FormatNumber(buffer, number))});
    return result;
}

Value Value::Number(std::uint64_t number) {
    std::array<char, 32> buffer{};
    Value result;
    result._data.emplace<Numeral>(Numeral{std::string(Detail::FormatNumber(buffer, number))});
    return result;
}

Value Value::Number(double number) {
    std::array<char, 32> buffer{};
    Value result;
    result._data.emplace<Numeral>(Numeral{std::string(Detail::FormatNumber(buffer, number))});
    return result;
}

Value Value::Number(float number) {
    std::array<char, 32> buffer{};
    Value result;
    result._data.emplace<Numeral>(Numeral{std::string(Detail::FormatNumber(buffer, number))});
    return result;
}

Value Value::NumberFromText(std::string_view text) {
    // ScanNumber gives the length of the number at the start of the text, so it must cover all of
    // it: "12x" is refused because something is left over. Empty text needs its own test, as a
    // length of 0 would equal its size. Accepted text is kept as written, so "1.0" stays "1.0".
    if (text.empty() || Detail::ScanNumber(text) != text.size()) {
        throw DecodeError(Quoted(text, 40) + " is not a JSON number");
    }
    Value result;
    result._data.emplace<Numeral>(Numeral{std::string(text)});
    return result;
}

Value Value::String(std::string text) {
    Value result;
    result._data.emplace<std::string>(std::move(text));
    return result;
}

Value Value::Array() {
    Value result;
    result._data.emplace<std::vector<Value>>();
    return result;
}

Value Value::Object() {
    Value result;
    result._data.emplace<std::vector<Member>>();
    return result;
}

bool Value::AsBool() const {
    if (const bool* value = std::get_if<bool>(&_data)) {
        return *value;
    }
    ThrowWrongType("a boolean", type());
}

// The reference points into this value and is good only until the value is changed or destroyed.
const std::string& Value::AsString() const {
    if (const std::string* value = std::get_if<std::string>(&_data)) {
        return *value;
    }
    ThrowWrongType("a string", type());
}

// The stored text is converted on each call, with the full 64-bit range as limits. The type error
// says "an integer", although any number gets as far as ToInt64.
std::int64_t Value::AsInt64() const {
    if (const Numeral* number = std::get_if<Numeral>(&_data)) {
        return Detail::ToInt64(number->text, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
    }
    ThrowWrongType("an integer", type());
}

double Value::AsDouble() const {
    if (const Numeral* number = std::get_if<Numeral>(&_data)) {
        return Detail::ToDouble(number->text);
    }
    ThrowWrongType("a number", type());
}

const std::string& Value::NumberText() const {
    if (const Numeral* number = std::get_if<Numeral>(&_data)) {
        return number->text;
    }
    ThrowWrongType("a number", type());
}

const std::vector<Value>& Value::Items() const {
    if (const auto* items = std::get_if<std::vector<Value>>(&_data)) {
        return *items;
    }
    ThrowWrongType("an array", type());
}

std::vector<Value>& Value::Items() {
    if (auto* items = std::get_if<std::vector<Value>>(&_data)) {
        return *items;
    }
    ThrowWrongType("an array", type());
}

// Throws through Items if this is not an array. The returned reference lasts until the array next
// grows, so the record reader finishes one child before it pushes another.
Value& Value::Push(Value item) { return Items().emplace_back(std::move(item)); }

const std::vector<Member>& Value::Members() const {
    if (const auto* members = std::get_if<std::vector<Member>>(&_data)) {
        return *members;
    }
    ThrowWrongType("an object", type());
}

std::vector<Member>& Value::Members() {
    if (auto* members = std::get_if<std::vector<Member>>(&_data)) {
        return *members;
    }
    ThrowWrongType("an object", type());
}

// Scans in document order and returns the first match, so later duplicates are not reachable by
// name. A missing name gives nullptr, but a value that is not an object throws.
const Value* Value::Find(std::string_view name) const {
    for (const Member& member : Members()) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

Value* Value::Find(std::string_view name) {
    for (Member& member : Members()) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

// Appends without looking for the name, so a tree read from text keeps repeated members. Use Set
// to replace one.
Value& Value::Add(std::string name, Value value) {
    return Members().emplace_back(Member{std::move(name), std::move(value)}).value;
}

Value& Value::Set(std::string name, Value value) {
    // Replaces the first member of that name where it stands, so the order of members is unchanged
    // and any later duplicate remains. `name` is moved only once the search is over.
    if (Value* existing = Find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return Add(std::move(name), std::move(value));
}

// Looks through the whole subtree, not just the members of this value.
bool Value::HasDuplicateMembers() const { return FirstDuplicateMember().has_value(); }

namespace {

// One reference token of a JSON pointer: "~" and "/" escaped as "~0" and "~1".
std::string PointerToken(std::string_view name) {
    // Each token starts with its own slash, so tokens can be joined directly into a pointer.
    // Escaping in a single pass keeps the "~" of a new "~1" from being escaped again: "a/b" gives
    // "/a~1b".
    std::string token = "/";
    for (char c : name) {
        if (c == '~') {
            token += "~0";
        } else if (c == '/') {
            token += "~1";
        } else {
            token += c;
        }
    }
    return token;
}

}  // namespace

// Walks depth first and builds the pointer on the way back. For {"a":[0,{"b":1,"b":2}]} the inner
// object returns "/b", the array makes it "/1/b" and the outer object "/a/1/b". Scalars have
// nothing to search and give nullopt.
std::optional<std::string> Value::FirstDuplicateMember() const {
    if (const auto* items = std::get_if<std::vector<Value>>(&_data)) {
        for (size_t i = 0; i < items->size(); ++i) {
            if (auto inner = (*items)[i].FirstDuplicateMember()) {
                return "/" + std::to_string(i) + *inner;
            }
        }
        return std::nullopt;
    }
    const auto* members = std::get_if<std::vector<Member>>(&_data);
    if (members == nullptr) {
        return std::nullopt;
    }
    // Views are enough, because the members they point into do not change during the search.
    std::set<std::string_view> names;
    for (const Member& member : *members) {
        // The name is tested before its value is entered, so a repeated member is reported itself,
        // not something inside it. A duplicate inside an earlier member still comes first.
        if (!names.insert(member.name).second) {
            return PointerToken(member.name);
        }
        if (auto inner = member.value.FirstDuplicateMember()) {
            return PointerToken(member.name) + *inner;
        }
    }
    return std::nullopt;
}

// The types are compared first, so the accessors below cannot throw.
bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case Type::Null:
            return true;
        case Type::Bool:
            return a.AsBool() == b.AsBool();
        case Type::Number:
            // Compares the spelling, not the quantity: 1 and 1.0 are different values here.
            return a.NumberText() == b.NumberText();
        case Type::String:
            return a.AsString() == b.AsString();
        case Type::Array:
            return a.Items() == b.Items();
        case Type::Object:
            // Members are compared pairwise in order, so {"a":1,"b":2} differs from {"b":2,"a":1}.
            // Passing both ends makes objects of different sizes unequal instead of reading past
            // the shorter one.
            return std::equal(a.Members().begin(), a.Members().end(), b.Members().begin(),
                              b.Members().end(), [](const Member& x, const Member& y) {
                                  return x.name == y.name && x.value == y.value;
                              });
    }
    return false;
}

// Treats a string and a number alike: both "5" and 5 give the text 5. A missing member, one of
// another type, or a value that is not an object gives nullopt and no exception; the IsObject test
// comes first because Find would throw.
std::optional<std::string> MemberText(const Value& object, std::string_view name) {
    if (!object.IsObject()) {
        return std::nullopt;
    }
    const Value* member = object.Find(name);
    if (member == nullptr) {
        return std::nullopt;
    }
    if (member->IsString()) {
        return member->AsString();
    }
    if (member->IsNumber()) {
        return member->NumberText();
    }
    return std::nullopt;
}

namespace Detail {

// Lets slots outside this source file raise the same error as the accessors, taking the found type
// from the event.
void ThrowMismatch(std::string_view expected, const Event& found) {
    ThrowWrongType(expected, found.type);
}

// ---------------------------------------------------------------------------------------------
// Trees as slots

void Slot<Value>::Accept(RecordReader& reader, Value& slot, const Event& event) {
    // Each case replaces whatever the slot held. Text is copied because the event only views the
    // parser's input, which does not outlive the parse.
    switch (event.type) {
        case Type::Null:
            slot._data.emplace<std::monostate>();
            break;
        case Type::Bool:
            slot._data.emplace<bool>(event.boolean);
            break;
        case Type::Number:
            slot._data.emplace<Value::Numeral>(Value::Numeral{std::string(event.text)});
            break;
        case Type::String:
            slot._data.emplace<std::string>(event.text);
            break;
        case Type::Array:
            slot._data.emplace<std::vector<Value>>();
            // The container must exist before its frame is pushed: OnValue asks the slot whether
            // it is an array to choose between Push and Add for the events that follow. The frame
            // keeps a pointer to the slot, so the slot must not move until the matching end event.
            reader.PushTree(slot);
            break;
        case Type::Object:
            slot._data.emplace<std::vector<Member>>();
            reader.PushTree(slot);
            break;
    }
}

// Replays the tree as the events a parser would send: {"a":[1]} becomes StartObject, Key a,
// StartArray, Number 1, EndArray, EndObject. Member order, duplicates and the spelling of numbers
// are passed on as stored.
void Slot<Value>::Emit(Sink& sink, const Value& value) {
    switch (value.type()) {
        case Type::Null:
            sink.Null();
            break;
        case Type::Bool:
            sink.Bool(std::get<bool>(value._data));
            break;
        case Type::Number:
            sink.Number(std::get<Value::Numeral>(value._data).text);
            break;
        case Type::String:
            sink.String(std::get<std::string>(value._data));
            break;
        case Type::Array:
            sink.StartArray();
            for (const Value& item : std::get<std::vector<Value>>(value._data)) {
                Emit(sink, item);
            }
            sink.EndArray();
            break;
        case Type::Object:
            sink.StartObject();
            for (const Member& member : std::get<std::vector<Member>>(value._data)) {
                sink.Key(member.name);
                Emit(sink, member.value);
            }
            sink.EndObject();
            break;
    }
}

}  // namespace Detail

}  // namespace Engine::Json
