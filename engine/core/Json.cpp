/*
 * Converts between JSON text and a tree of Value nodes or typed records, keeping numbers as text
 * until a caller asks for a type. To read, ReadText looks for bad UTF-8 and runs RapidJSON over a
 * private copy; TextHandler passes each callback to a RecordReader, whose stack of frames decides
 * where the next value goes. Faults found in the text are thrown as DecodeError with a line,
 * column and byte, and with a path where a record rejects a value. To write, Slot<Value>::Emit
 * walks a tree and sends events to a Writer, which adds commas and escapes.
 */
#include "engine/core/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "engine/core/LogText.h"
#include "engine/core/Utf8.h"

namespace Engine::Json {

namespace {

// A number text in a message is cut short: a hostile document may hold a megabyte of digits.
std::string Clip(std::string_view text) {
    constexpr size_t Limit = 40;
    if (text.size() <= Limit) {
        return std::string(text);
    }
    return std::string(text.substr(0, Limit)) + "...";
}

// Being noreturn, it lets the typed accessors end in a call to it with no return statement after
// it.
[[noreturn]] void ThrowWrongType(std::string_view expected, Type found) {
    std::string reason = "expected ";
    reason += expected;
    reason += ", found ";
    reason += TypeName(found);
    throw DecodeError(std::move(reason));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text`, or 0 when the text does not start with one.
size_t ScanNumber(std::string_view text) {
    // Follows the JSON grammar: an optional minus, a lone zero or digits without a leading zero,
    // then an optional fraction and exponent. It measures a prefix, so "01" gives 1 and "12abc"
    // gives 2; a caller that needs the whole text to be a number compares the result with the
    // size.
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-') {
        ++i;
    }
    if (i < n && text[i] == '0') {
        ++i;
    } else if (i < n && text[i] >= '1' && text[i] <= '9') {
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
    } else {
        return 0;
    }
    if (i < n && text[i] == '.') {
        const size_t start = ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
        // A point without a digit after it fails the whole scan instead of ending it before the
        // point: "1." gives 0, not 1. An exponent without digits is treated the same way below.
        if (i == start) {
            return 0;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const size_t start = i;
        while (i < n && IsDigit(text[i])) {
            ++i;
        }
        if (i == start) {
            return 0;
        }
    }
    return i;
}

// The views point into the text given to SplitNumber, which must outlive them. For "-12.50e3" the
// parts are negative, "12", "50" and 3.
struct NumberParts {
    bool negative = false;
    std::string_view integer;   // digits before the point
    std::string_view fraction;  // digits after the point
    long long exponent = 0;     // saturated far beyond any double's range
};

// Splits a number text that ScanNumber accepted.
NumberParts SplitNumber(std::string_view text) {
    NumberParts parts;
    size_t i = 0;
    // The first character is read without a size check, and whatever follows the digits is taken
    // for an exponent, so the text must be a complete, non-empty JSON number.
    if (text[i] == '-') {
        parts.negative = true;
        ++i;
    }
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    parts.integer = text.substr(start, i - start);
    if (i < text.size() && text[i] == '.') {
        start = ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        parts.fraction = text.substr(start, i - start);
    }
    if (i < text.size()) {  // 'e' or 'E'
        ++i;
        bool negativeExponent = false;
        if (text[i] == '+' || text[i] == '-') {
            negativeExponent = text[i] == '-';
            ++i;
        }
        // Clamping at every step keeps the arithmetic well inside long long however many digits
        // the exponent has: the largest intermediate value is ten times this limit plus 9.
        constexpr long long Saturation = 1'000'000'000;
        for (; i < text.size(); ++i) {
            parts.exponent = std::min(Saturation, parts.exponent * 10 + (text[i] - '0'));
        }
        if (negativeExponent) {
            parts.exponent = -parts.exponent;
        }
    }
    return parts;
}

// The plain integer text ("-1200") of a number text that has a fraction or an exponent, when
// its value is an integer of at most 20 digits; exact, without going through a double.
enum class IntegerForm { Integral, NotIntegral, TooLarge };
// Works on the digits alone: integer and fraction are joined, zeros are trimmed from both ends,
// and scale holds the power of ten still to apply. For "1.50e1" the digits "150" with scale 1 - 2
// = -1 become "15" with scale 0, so out is "15".
IntegerForm CanonicalInteger(std::string_view text, std::string& out) {
    const NumberParts parts = SplitNumber(text);
    std::string digits;
    digits.append(parts.integer);
    digits.append(parts.fraction);
    long long scale = parts.exponent - static_cast<long long>(parts.fraction.size());
    const size_t firstNonZero = digits.find_first_not_of('0');
    // With no digit but zeros the value is zero whatever the exponent says. The sign is dropped
    // too, so "-0.0" becomes "0".
    if (firstNonZero == std::string::npos) {
        out = "0";
        return IntegerForm::Integral;
    }
    digits.erase(0, firstNonZero);
    const size_t lastNonZero = digits.find_last_not_of('0');
    scale += static_cast<long long>(digits.size() - lastNonZero - 1);
    digits.resize(lastNonZero + 1);
    // The last digit left is not zero, so a negative scale puts it after the decimal point: "1.25"
    // ends with scale -2.
    if (scale < 0) {
        return IntegerForm::NotIntegral;
    }
    // Twenty digits are enough for the largest uint64, 18446744073709551615. Testing before the
    // zeros are appended also keeps a short text such as "1e999999999" from building an enormous
    // string.
    if (static_cast<long long>(digits.size()) + scale > 20) {
        return IntegerForm::TooLarge;
    }
    out.clear();
    if (parts.negative) {
        out.push_back('-');
    }
    out.append(digits);
    out.append(static_cast<size_t>(scale), '0');
    return IntegerForm::Integral;
}

bool HasFractionOrExponent(std::string_view text) {
    return text.find_first_of(".eE") != std::string_view::npos;
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
    throw DecodeError("expected an integer, found " + Clip(text));
}

// Parses straight to the target type, so a float is rounded once and not by way of a double. The
// number must also reach the end of the text, or the text is refused.
template <class F>
F ToFloating(std::string_view text) {
    F value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) {
        return value;
    }
    if (error == std::errc::result_out_of_range) {
        // Out of range either way; a magnitude below one means the number is too small, and
        // the nearest value is then zero.
        const NumberParts parts = SplitNumber(text);
        // Works out where the first non-zero digit lies relative to the decimal point. "1e-400"
        // gives -400 + 1 = -399 and becomes zero, "0.001e-400" gives -400 - 2 = -402 and does too,
        // while "1e400" gives 401 and is refused.
        long long magnitude = parts.exponent;
        const size_t firstNonZero = parts.integer.find_first_not_of('0');
        if (firstNonZero != std::string_view::npos) {
            magnitude += static_cast<long long>(parts.integer.size() - firstNonZero);
        } else {
            const size_t fractionNonZero = parts.fraction.find_first_not_of('0');
            magnitude -= static_cast<long long>(fractionNonZero == std::string_view::npos
                                                    ? parts.fraction.size()
                                                    : fractionNonZero);
        }
        if (magnitude <= 0) {
            // The sign survives the rounding to zero: "-1e-400" gives negative zero.
            return parts.negative ? -F(0) : F(0);
        }
        throw DecodeError("the number " + Clip(text) + " is too large for a " +
                          (std::is_same_v<F, float> ? "float" : "double"));
    }
    throw DecodeError("expected a number, found " + Clip(text));
}

// The returned view points into buffer and lasts only as long as it does. For floating types
// std::to_chars picks the shortest text that reads back to the same value of that type, so float
// must not be widened first: 0.1f gives "0.1", but as a double it would give
// "0.10000000149011612".
template <class N>
std::string_view FormatWith(std::array<char, 32>& buffer, N number) {
    if constexpr (std::is_floating_point_v<N>) {
        if (!std::isfinite(number)) {
            throw std::invalid_argument(
                "JSON has no text for NaN or infinity; write such a value as null or a string");
        }
    }
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    (void)error;  // 32 characters hold every shortest form of these types
    return std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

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
    return "an unknown type";
}

// The base class is built before the members, so the message is made from reason before _reason
// takes its contents. The bare reason is kept so that an outer layer can throw it again with a
// path or a position without repeating the "JSON decoding failed" prefix.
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
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;

Value Value::Bool(bool value) {
    Value result;
    result._data.emplace<bool>(value);
    return result;
}

// Stored as decimal text, the same form a parsed number has, so Write sends out exactly these
// digits.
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

// Throws std::invalid_argument for NaN and infinity, through FormatWith. The shortest text needs
// no point, so 2.0 is stored as "2".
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
    // ScanNumber returns 0 for an empty text, which equals its size, so emptiness needs its own
    // test. Otherwise the whole text must be consumed: "01" and "1 " are refused, while "1.50" is
    // kept as it was spelled.
    if (text.empty() || ScanNumber(text) != text.size()) {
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

// Members live in a vector: they keep the order in which they were added, and a lookup by name
// goes through them one by one.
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

const std::string& Value::AsString() const {
    if (const std::string* value = std::get_if<std::string>(&_data)) {
        return *value;
    }
    ThrowWrongType("a string", type());
}

// Any spelling of an integer will do: "1.2e3" gives 1200. A value with a fraction, such as "1.5",
// or one outside the range of int64 throws DecodeError.
std::int64_t Value::AsInt64() const {
    if (const Numeral* number = std::get_if<Numeral>(&_data)) {
        return Detail::ToInt64(number->text, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
    }
    ThrowWrongType("an integer", type());
}

// Rounds to the nearest double and throws when the number is too large for one. NumberText gives
// the exact digits instead.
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

// The reference points into the vector of items, so another Push to the same array may invalidate
// it.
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

// When a name is repeated the first member wins, the rule that RecordReader::Key keeps for records
// as well. Null means that the member is absent; calling this on something other than an object
// throws, in Members().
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

// Does not look for an existing member, so adding a name twice keeps both; Set is the call that
// replaces. Like Push, it returns a reference that a later addition may invalidate.
Value& Value::Add(std::string name, Value value) {
    return Members().emplace_back(Member{std::move(name), std::move(value)}).value;
}

Value& Value::Set(std::string name, Value value) {
    // A replaced member keeps its place in the order. If the name occurs several times, only the
    // first is changed.
    if (Value* existing = Find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return Add(std::move(name), std::move(value));
}

// Searches the whole tree and stops at the first repeat found. A repeat inside a member's value is
// returned ahead of one among this object's own names, because the values are searched first.
std::optional<std::string> Value::DuplicateMember() const {
    if (const auto* items = std::get_if<std::vector<Value>>(&_data)) {
        for (const Value& item : *items) {
            if (auto name = item.DuplicateMember()) {
                return name;
            }
        }
        return std::nullopt;
    }
    const auto* members = std::get_if<std::vector<Member>>(&_data);
    if (members == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    names.reserve(members->size());
    for (const Member& member : *members) {
        if (auto name = member.value.DuplicateMember()) {
            return name;
        }
        names.push_back(member.name);
    }
    // Sorting puts equal names side by side, so one pass finds a repeat without comparing every
    // pair. The views refer to the members' own names, hence the copy that is returned.
    std::sort(names.begin(), names.end());
    if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
        return std::string(*twice);
    }
    return std::nullopt;
}

// Compares the stored form and not the meaning: the numbers 1 and 1.0 differ because their texts
// do, and two objects with the same members in another order differ as well.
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
            return a.NumberText() == b.NumberText();
        case Type::String:
            return a.AsString() == b.AsString();
        case Type::Array:
            return a.Items() == b.Items();
        case Type::Object:
            return std::equal(a.Members().begin(), a.Members().end(), b.Members().begin(),
                              b.Members().end(), [](const Member& x, const Member& y) {
                                  return x.name == y.name && x.value == y.value;
                              });
    }
    return false;
}

// A number comes back as its written text, so a member written as 7 and one written as "7" both
// give 7. Null, booleans and containers give nothing, just like an absent member, and a value that
// is not an object does not throw here.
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

// ---------------------------------------------------------------------------------------------
// Numbers

namespace Detail {

void ThrowMismatch(std::string_view expected, const Event& found) {
    ThrowWrongType(expected, found.type);
}

namespace {

template <class N>
[[noreturn]] void ThrowIntegerRange(std::string_view text, N min, N max) {
    throw DecodeError("expected an integer from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", found " + Clip(text));
}

// `text` as a plain integer ("-1200"): itself, or made from a fraction or an exponent.
template <class N>
std::string_view PlainInteger(std::string_view text, std::string& canonical, N min, N max) {
    // The usual case returns the input itself and leaves canonical alone. Otherwise the result
    // points into canonical, which the caller must keep alive while using it.
    if (!HasFractionOrExponent(text)) {
        return text;
    }
    switch (CanonicalInteger(text, canonical)) {
        case IntegerForm::Integral:
            break;
        // The calls in this case and the next never return, so neither runs on into what follows.
        case IntegerForm::NotIntegral:
            ThrowNotInteger(text);
        case IntegerForm::TooLarge:
            ThrowIntegerRange(text, min, max);
    }
    return canonical;
}

}  // namespace

// The range is tested twice: from_chars refuses what int64 cannot hold, then the comparison
// applies the caller's limits. With limits of -128 and 127, "1.28e2" becomes "128", parses, and
// fails the second test. The message quotes the text as it was written, not the canonical form.
std::int64_t ToInt64(std::string_view text, std::int64_t min, std::int64_t max) {
    std::string canonical;
    const std::string_view plain = PlainInteger(text, canonical, min, max);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        ThrowIntegerRange(text, min, max);
    }
    if (error != std::errc() || end != plain.data() + plain.size()) {
        ThrowNotInteger(text);
    }
    if (value < min || value > max) {
        ThrowIntegerRange(text, min, max);
    }
    return value;
}

std::uint64_t ToUInt64(std::string_view text, std::uint64_t max) {
    std::string canonical;
    const std::string_view plain = PlainInteger(text, canonical, std::uint64_t{0}, max);
    // std::from_chars accepts no minus sign for an unsigned type, so signs are handled first: "-0"
    // is zero, and "-5" is reported as out of range instead of malformed.
    if (plain == "-0") {
        return 0;
    }
    if (!plain.empty() && plain[0] == '-') {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    if (error != std::errc() || end != plain.data() + plain.size()) {
        ThrowNotInteger(text);
    }
    if (value > max) {
        ThrowIntegerRange(text, std::uint64_t{0}, max);
    }
    return value;
}

double ToDouble(std::string_view text) { return ToFloating<double>(text); }

float ToFloat(std::string_view text) { return ToFloating<float>(text); }

std::string_view FormatNumber(std::array<char, 32>& buffer, std::int64_t number) {
    return FormatWith(buffer, number);
}

std::string_view FormatNumber(std::array<char, 32>& buffer, std::uint64_t number) {
    return FormatWith(buffer, number);
}

std::string_view FormatNumber(std::array<char, 32>& buffer, double number) {
    return FormatWith(buffer, number);
}

std::string_view FormatNumber(std::array<char, 32>& buffer, float number) {
    return FormatWith(buffer, number);
}

// ---------------------------------------------------------------------------------------------
// Trees as slots

void Slot<Value>::Accept(RecordReader& reader, Value& slot, const Event& event) {
    // Each case replaces whatever the slot held. Scalars copy the event's text, which is only a
    // view of memory used by the parse. A container starts empty and gets a frame, so that the
    // events up to its end fill this same node.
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
            reader.PushTree(slot);
            break;
        case Type::Object:
            slot._data.emplace<std::vector<Member>>();
            reader.PushTree(slot);
            break;
    }
}

// Recurses as deep as the tree is nested. Numbers go out as their stored text and members in their
// stored order, repeated names included.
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

// ---------------------------------------------------------------------------------------------
// RecordReader

namespace {

// Field names are short; a plain loop beats a call to memcmp here.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The target is held as an untyped pointer beside the functions that know its type, so one reader
// class can fill different root types. The root is not owned and must outlive the reader.
// Reserving 16 frames spares documents of ordinary depth a reallocation.
RecordReader::RecordReader(void* root, AcceptFn acceptRoot, void (*resetRoot)(void*))
    : _root(root), _acceptRoot(acceptRoot), _resetRoot(resetRoot) {
    _frames.reserve(16);
}

// Goes back to the state before the first event, and resets the root too, which may be half
// filled. ReadText depends on this when it parses the same document a second time.
void RecordReader::Reset() {
    _frames.clear();
    _seen.clear();
    _key.clear();
    _resetRoot(_root);
}

void RecordReader::Null() { OnValue(Event{Type::Null, false, {}}); }

void RecordReader::Bool(bool value) { OnValue(Event{Type::Bool, value, {}}); }

void RecordReader::Number(std::string_view text) { OnValue(Event{Type::Number, false, text}); }

void RecordReader::String(std::string_view text) { OnValue(Event{Type::String, false, text}); }

// An opening bracket is a value event like any other. Whatever accepts it must push exactly one
// frame, because EndObject and EndArray each pop one; otherwise the values that follow would go to
// the wrong target.
void RecordReader::StartObject() { OnValue(Event{Type::Object, false, {}}); }

void RecordReader::StartArray() { OnValue(Event{Type::Array, false, {}}); }

void RecordReader::EndObject() { Pop(); }

void RecordReader::EndArray() { Pop(); }

void RecordReader::Key(std::string_view name) {
    Frame& frame = _frames.back();
    // A tree keeps every member, so the name is held only until its value arrives and OnValue adds
    // the two together.
    if (frame.kind == FrameKind::Tree) {
        _key.assign(name);
        return;
    }
    if (frame.kind != FrameKind::Record) {
        return;
    }
    // Members usually come in declaration order, so the search starts after the last match.
    const RecordTable& table = *frame.table;
    // Stays NoIndex for an unknown or repeated name, which makes OnValue skip the value that
    // follows.
    frame.current = NoIndex;
    for (size_t k = 0; k < table.count; ++k) {
        // The search wraps around the end of the table: with 3 fields and a hint of 2 it tries 2,
        // 0 and 1. Members in declaration order are therefore found at the first comparison.
        size_t i = frame.hint + k;
        if (i >= table.count) {
            i -= table.count;
        }
        if (SameName(table.fields[i].name, name)) {
            // A repeated member is skipped: the first one counts, as with Value::Find.
            if (i < 64) {
                // The first 64 fields have a bit each in the frame itself. Later ones have a byte
                // each in the shared _seen, counted from this frame's seenBase, so field 70 uses
                // the byte at seenBase + 6.
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((frame.seen & bit) != 0) {
                    return;
                }
                frame.seen |= bit;
            } else {
                unsigned char& seen = _seen[frame.seenBase + i - 64];
                if (seen != 0) {
                    return;
                }
                seen = 1;
            }
            frame.current = i;
            frame.hint = i + 1 == table.count ? 0 : i + 1;
            return;
        }
    }
}

void RecordReader::OnValue(const Event& event) {
    try {
        // No open frame means that this value is the root itself.
        if (_frames.empty()) {
            _acceptRoot(*this, _root, event);
            return;
        }
        // The calls below may push a frame, which can move the vector's storage, so this reference
        // must not be used after them.
        Frame& frame = _frames.back();
        switch (frame.kind) {
            case FrameKind::Record:
                if (frame.current == NoIndex) {
                    Skip(event);
                } else {
                    frame.table->fields[frame.current].accept(*this, frame.target, event);
                }
                break;
            case FrameKind::Array:
                // Counted before the call, so that PathText gives the index of the item being read
                // if append throws.
                ++frame.current;
                frame.append(*this, frame.target, event);
                break;
            case FrameKind::Tree: {
                Value& container = *static_cast<Value*>(frame.target);
                // Adding a child may move its siblings in memory, but the targets of open frames
                // stay valid: an open container is the last child of its parent, and the parent
                // gets no further child until that one is closed.
                Value& child = container.IsArray() ? container.Push(Value())
                                                   : container.Add(std::move(_key), Value());
                Slot<Value>::Accept(*this, child, event);
                break;
            }
            case FrameKind::Skip:
                Skip(event);
                break;
        }
    } catch (const DecodeError& error) {
        // The frames still describe the failing value here, so the path has to be built now. An
        // empty path means that the root was refused, and the error then goes on unchanged.
        // Otherwise a wrong type in a field could read "list[3].key: expected a string, found
        // null".
        std::string path = PathText();
        if (path.empty()) {
            throw;
        }
        throw DecodeError(path + ": " + error.Reason());
    }
}

void RecordReader::Skip(const Event& event) {
    // A skipped container needs its own frame, so that its end event pops that one and not the
    // frame of the record around it. Its contents are then skipped in turn. Scalars have no end
    // event and leave nothing behind.
    if (event.type == Type::Array || event.type == Type::Object) {
        _frames.push_back(Frame{FrameKind::Skip, nullptr, nullptr, nullptr, NoIndex, 0, 0, 0});
    }
}

void RecordReader::Pop() {
    const Frame& frame = _frames.back();
    // Only tables of more than 64 fields use bytes in _seen. Cutting back to seenBase gives up
    // this frame's bytes and leaves those of the outer frames in place.
    if (frame.kind == FrameKind::Record && frame.table->count > 64) {
        _seen.resize(frame.seenBase);
    }
    _frames.pop_back();
}

void RecordReader::PushTree(Value& container) {
    _frames.push_back(Frame{FrameKind::Tree, &container, nullptr, nullptr, NoIndex, 0, 0, 0});
}

// Where the value being read sits, as "AssetsBundleMD5List[3].key".
std::string RecordReader::PathText() const {
    std::string path;
    for (const Frame& frame : _frames) {
        switch (frame.kind) {
            case FrameKind::Record:
                // While an inner frame is open, current still names the member whose value is
                // being read, so the frames from the outermost inwards spell out the path. NoIndex
                // adds nothing.
                if (frame.current != NoIndex) {
                    if (!path.empty()) {
                        path += '.';
                    }
                    path += frame.table->fields[frame.current].name;
                }
                break;
            case FrameKind::Array:
                path += '[' + std::to_string(frame.current) + ']';
                break;
            case FrameKind::Tree:
            case FrameKind::Skip:
                // Trees and skipped members take any JSON, so no fault arises inside them.
                return path;
        }
    }
    return path;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Marks the characters that a string may hold as they are: 0x20 to 0x7E, except the quotation mark
// and the backslash. Quoted looks up each byte here, so the table covers all 256 values.
constexpr std::array<bool, 256> PlainCharacters = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) {
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

void AppendEscape(std::string& out, unsigned unit) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    char escape[6] = {'\\', 'u'};
    for (int digit = 0; digit < 4; ++digit) {
        escape[2 + digit] = Hex[(unit >> (12 - 4 * digit)) & 0xFu];
    }
    out.append(escape, sizeof escape);
}

}  // namespace

// _needComma is set after a complete value or container and cleared after an opening bracket or
// the colon of a key. The first item of a container and the value of a member therefore get no
// comma.
void Writer::Separate() {
    if (_needComma) {
        _out.push_back(',');
    }
}

// Everything outside printable ASCII is escaped, so the result is pure ASCII whatever the input
// holds.
void Writer::Quoted(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    _out.push_back('"');
    size_t i = 0;
    while (i < size) {
        size_t run = i;
        // Each round copies a whole run of plain characters with one append, then deals with the
        // single character that ended the run.
        while (run < size && PlainCharacters[bytes[run]]) {
            ++run;
        }
        _out.append(text.data() + i, run - i);
        i = run;
        if (i == size) {
            break;
        }
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    _out.append("\\\"");
                    break;
                case '\\':
                    _out.append("\\\\");
                    break;
                case '\b':
                    _out.append("\\b");
                    break;
                case '\f':
                    _out.append("\\f");
                    break;
                case '\n':
                    _out.append("\\n");
                    break;
                case '\r':
                    _out.append("\\r");
                    break;
                case '\t':
                    _out.append("\\t");
                    break;
                default:  // other control characters and DEL
                    AppendEscape(_out, c);
                    break;
            }
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const size_t length = DecodeUtf8(text.substr(i), codePoint);
        // A byte that starts no well-formed character is written as U+FFFD and only that byte is
        // passed over, so the output stays valid JSON and the characters after it are kept.
        if (length == 0) {
            AppendEscape(_out, 0xFFFD);
            ++i;
        } else if (codePoint >= 0x10000) {
            // JSON escapes are UTF-16 units, so such a character becomes a surrogate pair. For
            // U+1F600 the offset is 0xF600; its upper bits give 0xD800 + 0x3D = 0xD83D and its
            // lower ten 0xDC00 + 0x200 = 0xDE00.
            const char32_t offset = codePoint - 0x10000;
            AppendEscape(_out, 0xD800 + (offset >> 10));
            AppendEscape(_out, 0xDC00 + (offset & 0x3FF));
            i += length;
        } else {
            AppendEscape(_out, codePoint);
            i += length;
        }
    }
    _out.push_back('"');
}

void Writer::Null() {
    Separate();
    _out.append("null");
    _needComma = true;
}

void Writer::Bool(bool value) {
    Separate();
    _out.append(value ? "true" : "false");
    _needComma = true;
}

// The text is written as it stands, without quotes, so it must already be a JSON number.
void Writer::Number(std::string_view text) {
    Separate();
    _out.append(text);
    _needComma = true;
}

void Writer::String(std::string_view text) {
    Separate();
    Quoted(text);
    _needComma = true;
}

// The Writer does not check the order of events: the sender has to match each start with its end
// and to put a Key before each member's value.
void Writer::StartObject() {
    Separate();
    _out.push_back('{');
    _needComma = false;
}

void Writer::Key(std::string_view name) {
    Separate();
    Quoted(name);
    _out.push_back(':');
    _needComma = false;
}

void Writer::EndObject() {
    _out.push_back('}');
    _needComma = true;
}

void Writer::StartArray() {
    Separate();
    _out.push_back('[');
    _needComma = false;
}

void Writer::EndArray() {
    _out.push_back(']');
    _needComma = true;
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// The parser decodes strings in place, in a private copy of the text: that halves its time
// against copying every string through its own stack, and the copy costs little. Its own
// UTF-8 check (kParseValidateEncodingFlag) would cost more than the rest of reading a
// manifest; FindInvalidUtf8 checks the whole text up front at a fraction of that.
constexpr unsigned ParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

// The text's UTF-8 is checked before parsing, but a \u escape of a lone low surrogate decodes
// to the three bytes ED B0..BF, which are no character. A text without "\u" has none.
bool MayHoldUnicodeEscape(std::string_view text) {
    for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 2)) {
        if (i + 1 < text.size() && text[i + 1] == 'u') {
            return true;
        }
    }
    return false;
}

bool HoldsSurrogate(const char* text, size_t size) {
    const char* end = text + size;
    for (const char* p = text; p < end;) {
        // In well-formed UTF-8 the byte 0xED can only begin a three-byte character, and the byte
        // after it is then 0x80 to 0x9F. A value of 0xA0 or more in that place encodes a
        // surrogate.
        const void* found = std::memchr(p, 0xED, static_cast<size_t>(end - p));
        if (found == nullptr) {
            return false;
        }
        p = static_cast<const char*>(found) + 1;
        if (p < end && static_cast<unsigned char>(*p) >= 0xA0) {
            return true;
        }
    }
    return false;
}

// Says why the handler told the parser to stop. The parser's own code for this is the same in each
// case, so ReadText chooses the message by this value. None means that the handler stopped
// nothing.
enum class Stop { None, TooDeep, LoneSurrogate, ReaderFailed };

// Turns the parser's callbacks into the reader's events. An exception of the reader stops the
// parser (returning false) and is rethrown with the position once the parser has returned.
class TextHandler {
public:
    // numbers is null on the first pass. The handler keeps only references and pointers, so the
    // reader and the list must outlive the parse.
    TextHandler(RecordReader& reader, bool checkSurrogates,
                const std::vector<std::string_view>* numbers)
        : _reader(reader), _checkSurrogates(checkSurrogates), _numbers(numbers) {}

    bool Null() {
        return Forward([&] { _reader.Null(); });
    }
    bool Bool(bool value) {
        return Forward([&] { _reader.Bool(value); });
    }
    // Numbers arrive as text (kParseNumbersAsStringsFlag); these are never called.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
        std::string_view number(text, size);
        if (_numbers != nullptr && _numberIndex < _numbers->size()) {
            number = (*_numbers)[_numberIndex++];
        }
        return Forward([&] { _reader.Number(number); });
    }
    bool String(const char* text, rapidjson::SizeType size, bool) {
        if (_checkSurrogates && HoldsSurrogate(text, size)) {
            _stop = Stop::LoneSurrogate;
            return false;
        }
        return Forward([&] { _reader.String(std::string_view(text, size)); });
    }
    bool Key(const char* text, rapidjson::SizeType size, bool) {
        if (_checkSurrogates && HoldsSurrogate(text, size)) {
            _stop = Stop::LoneSurrogate;
            return false;
        }
        return Forward([&] { _reader.Key(std::string_view(text, size)); });
    }
    bool StartObject() {
        // Arrays and objects share one count. Exactly MaxDepth levels pass; the next one stops the
        // parse before the reader hears of it. This also bounds the parser's own recursion.
        if (++_depth > MaxDepth) {
            _stop = Stop::TooDeep;
            return false;
        }
        return Forward([&] { _reader.StartObject(); });
    }
    bool EndObject(rapidjson::SizeType) {
        --_depth;
        return Forward([&] { _reader.EndObject(); });
    }
    bool StartArray() {
        if (++_depth > MaxDepth) {
            _stop = Stop::TooDeep;
            return false;
        }
        return Forward([&] { _reader.StartArray(); });
    }
    bool EndArray(rapidjson::SizeType) {
        --_depth;
        return Forward([&] { _reader.EndArray(); });
    }

    Stop StopReason() const { return _stop; }
    const std::exception_ptr& Failure() const { return _failure; }

private:
    template <class F>
    bool Forward(F&& event) {
        // Everything is caught here, not just DecodeError, so that no exception, such as a failed
        // allocation, unwinds through the parser.
        try {
            event();
            return true;
        } catch (...) {
            _stop = Stop::ReaderFailed;
            _failure = std::current_exception();
            return false;
        }
    }

    RecordReader& _reader;
    bool _checkSurrogates;
    const std::vector<std::string_view>* _numbers;
    size_t _numberIndex = 0;
    size_t _depth = 0;
    Stop _stop = Stop::None;
    std::exception_ptr _failure;
};

struct ParseOutcome {
    rapidjson::ParseResult result;
    size_t end = 0;  // where the parser stopped reading
    Stop stop = Stop::None;
    std::exception_ptr failure;
};

// `buffer` is the text to parse, overwritten by the parser. A NUL byte inside the text looks
// like the end to the parser; ReadText tells the two apart.
ParseOutcome RunParser(std::string& buffer, RecordReader& reader, bool checkSurrogates,
                       const std::vector<std::string_view>* numbers) {
    TextHandler handler(reader, checkSurrogates, numbers);
    // The stream knows no length. It ends at the NUL that std::string keeps after its last
    // character.
    rapidjson::InsituStringStream stream(buffer.data());
    rapidjson::Reader parser;
    ParseOutcome outcome;
    outcome.result = parser.Parse<ParseFlags>(stream, handler);
    outcome.end = stream.Tell();
    outcome.stop = handler.StopReason();
    outcome.failure = handler.Failure();
    return outcome;
}

// The parser refuses numbers beyond the range of double even when it hands numbers over as
// text. For the second pass every number is replaced by one of the same length that it reads
// ("0", "-0", "0e00..."), and the handler takes the original texts in document order instead.
struct NumberStandIns {
    std::string text;
    std::vector<std::string_view> originals;
};

NumberStandIns ReplaceNumbers(std::string_view text) {
    NumberStandIns result;
    result.text.assign(text);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Digits inside a string are not numbers, so strings are passed over whole. An escape
        // counts as two characters, so an escaped quotation mark does not end the string.
        if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                i += text[i] == '\\' ? 2 : 1;
            }
            ++i;
            continue;
        }
        if (c != '-' && !IsDigit(c)) {
            ++i;
            continue;
        }
        const size_t length = ScanNumber(text.substr(i));
        if (length == 0) {
            ++i;  // malformed; the parser reports it at this place
            continue;
        }
        // Views of the caller's text, not of the copy that is changed here and later overwritten
        // by the parser.
        result.originals.push_back(text.substr(i, length));
        char* standIn = result.text.data() + i;
        if (length == 1) {
            standIn[0] = '0';
        } else if (length == 2) {
            standIn[0] = '-';
            standIn[1] = '0';
        } else {
            standIn[0] = '0';
            standIn[1] = 'e';
            std::memset(standIn + 2, '0', length - 2);
        }
        i += length;
    }
    return result;
}

// Used to recognise a trailing comma. In "[1, ]" the parser reports the bracket, and the nearest
// character before it that is not a space is the comma. Returns NUL when only whitespace comes
// before.
char PreviousNonSpace(std::string_view text, size_t offset) {
    while (offset > 0) {
        const char c = text[--offset];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return c;
        }
    }
    return '\0';
}

std::string DescribeParseError(rapidjson::ParseErrorCode code, std::string_view text,
                               size_t offset) {
    const char at = offset < text.size() ? text[offset] : '\0';
    // The parser takes a NUL for the end of the text, so its own code would describe a document
    // that was cut off. This test names the real cause first.
    if (offset < text.size() && at == '\0') {
        return "a NUL byte is not allowed in JSON text";
    }
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            return "the text holds no JSON value (it is empty or only whitespace)";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "unexpected text after the JSON value";
        case rapidjson::kParseErrorValueInvalid:
            if (at == ']' && PreviousNonSpace(text, offset) == ',') {
                return "a trailing comma before ']' is not allowed";
            }
            if (offset >= text.size()) {
                return "the text ends where a value was expected";
            }
            return "expected a value (an object, array, string, number, true, false or null)";
        case rapidjson::kParseErrorObjectMissName:
            if (at == '}' && PreviousNonSpace(text, offset) == ',') {
                return "a trailing comma before '}' is not allowed";
            }
            return "expected a member name in double quotes";
        case rapidjson::kParseErrorObjectMissColon:
            return "missing a colon after a member name";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "missing a comma or '}' after an object member";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "missing a comma or ']' after an array element";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "a \\u escape needs four hex digits";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "a \\u escape of a high surrogate must be followed by one of a low surrogate";
        case rapidjson::kParseErrorStringEscapeInvalid:
            if (static_cast<unsigned char>(at) < 0x20) {
                return "a control character in a string must be written as an escape";
            }
            return "invalid escape sequence in a string";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "unterminated string (the closing quotation mark is missing)";
        case rapidjson::kParseErrorNumberTooBig:
            return "malformed number";
        case rapidjson::kParseErrorNumberMissFraction:
            return "missing digits after the decimal point of a number";
        case rapidjson::kParseErrorNumberMissExponent:
            return "missing digits in the exponent of a number";
        case rapidjson::kParseErrorNone:
        case rapidjson::kParseErrorStringInvalidEncoding:  // checked before parsing
        case rapidjson::kParseErrorTermination:
        case rapidjson::kParseErrorUnspecificSyntaxError:
            break;
    }
    return "syntax error";
}

DecodeError ErrorAt(std::string reason, std::string_view text, size_t offset, size_t base) {
    size_t line = 1;
    size_t column = 1;
    const size_t end = std::min(offset, text.size());
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0u) != 0x80u) {
            ++column;
        }
    }
    return DecodeError(std::move(reason), base + offset, line, column);
}

}  // namespace

void ReadText(std::string_view text, RecordReader& reader) {
    size_t base = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        base = 3;
    }
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        throw DecodeError("the text is larger than 4 GiB, more than the parser can read");
    }
    // The place is only noted here and not yet thrown, because a syntax error earlier in the text
    // takes precedence.
    const size_t invalidUtf8 = FindInvalidUtf8(text);
    const bool checkSurrogates = MayHoldUnicodeEscape(text);
    // The parser overwrites what it reads, while text must stay intact for the messages, the
    // positions and a possible second pass.
    std::string buffer(text);
    ParseOutcome outcome = RunParser(buffer, reader, checkSurrogates, nullptr);
    // Only a document with a number beyond the range of double pays for a second pass. The reader
    // has already taken in the values before that number, so it is reset first. Whether the number
    // fits is then decided by the field that receives it; a tree keeps its text.
    if (outcome.result.Code() == rapidjson::kParseErrorNumberTooBig && outcome.stop == Stop::None) {
        NumberStandIns standIns = ReplaceNumbers(text);
        reader.Reset();
        outcome = RunParser(standIns.text, reader, checkSurrogates, &standIns.originals);
    }
    // The parser passes any bytes inside strings, so a fault it reports after a bad byte may
    // come from that byte; the first fault in the text is the one reported.
    const size_t offset = outcome.result.IsError() ? outcome.result.Offset() : outcome.end;
    if (invalidUtf8 != std::string_view::npos && invalidUtf8 <= offset) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(text[invalidUtf8]);
        throw ErrorAt(std::string("invalid UTF-8: the byte 0x") + Hex[byte >> 4] + Hex[byte & 0xF] +
                          " does not begin a well-formed character",
                      text, invalidUtf8, base);
    }
    if (!outcome.result.IsError()) {
        // The parse succeeded yet ended early, which means that it met a NUL: any other text after
        // the value would have been reported as an error.
        if (outcome.end < text.size()) {
            throw ErrorAt("a NUL byte is not allowed in JSON text", text, outcome.end, base);
        }
        return;
    }
    switch (outcome.stop) {
        case Stop::None:
            throw ErrorAt(DescribeParseError(outcome.result.Code(), text, offset), text, offset,
                          base);
        case Stop::TooDeep:
            throw ErrorAt(
                "arrays and objects are nested deeper than " + std::to_string(MaxDepth) + " levels",
                text, offset, base);
        case Stop::LoneSurrogate:
            throw ErrorAt(
                "a \\u escape in the string before this point is a lone surrogate, "
                "which is no character",
                text, offset, base);
        case Stop::ReaderFailed:
            // Only a DecodeError gets a position; any other exception leaves here as it was
            // thrown. Reason() is used because the new error adds the message prefix again.
            try {
                std::rethrow_exception(outcome.failure);
            } catch (const DecodeError& error) {
                throw ErrorAt(error.Reason(), text, offset, base);
            }
    }
}

}  // namespace Detail

// The tree is built in a local value, so a failure leaves the caller with an exception and never
// with half a tree. Repeated member names are kept; DuplicateMember finds them.
Value Parse(std::string_view text) {
    Value value;
    Detail::RecordReader reader = Detail::ReaderFor(value);
    Detail::ReadText(text, reader);
    return value;
}

// The text has no spaces or line breaks between its tokens, since the Writer adds only the
// punctuation that JSON needs.
std::string Write(const Value& value) {
    Detail::Writer writer;
    Detail::Slot<Value>::Emit(writer, value);
    return writer.Take();
}

}  // namespace Engine::Json
