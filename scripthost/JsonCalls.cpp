// The internal calls behind the face's Engine.Json: the engine's own parser, writer and number
// rules (engine/core/Json.h) for managed text, so that the logic's JSON is the boot layer's.
//
// Events cross the boundary as a tape, one managed array each way, instead of one call per
// value: the parser's events become an int[] and one string of their texts, which the face turns
// into a tree or replays into a record (the mapping by field name is the face's); a tree or a
// record to write comes in chunks of an int[] of events and a string[] of their texts. The tapes'
// layout is JsonTape.cs's. Any thread of the logic's (JSON keeps no state); each call works inside
// a ManagedScope, and its faults come back as values that the face throws as Json.DecodeError.
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Json.h"
#include "engine/core/Utf8.h"
#include "scripthost/FaceCalls.h"

namespace Downloader {

namespace {

namespace Json = Engine::Json;

// The tape's operations, as JsonTape.cs reads and writes them.
enum class Op : int32_t {
    Null,
    False,
    True,
    Number,       // read tape: followed by the text's length in chars
    String,       // likewise
    Key,          // likewise
    StartObject,  // read tape: followed by the number of members
    EndObject,
    StartArray,  // read tape: followed by the number of elements
    EndArray,
};

// A managed string as UTF-8. A lone surrogate, which UTF-8 cannot carry, is written as the
// three bytes its code unit would take (ED A0..BF xx), which the parser's UTF-8 check refuses
// where it stands; `loneAt` is the byte offset of the first (npos when there is none), so that
// the fault can name the character the logic wrote.
struct ManagedText {
    std::string utf8;
    size_t loneAt = std::string::npos;
    char16_t loneUnit = 0;
};

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-16 to UTF-8 into `out` (cleared first). `lone` says what a lone surrogate becomes: its
// own three bytes (the text to parse, see ManagedText) or U+FFFD (a text to write).
enum class Lone { Keep, Replace };
void ToUtf8(const char16_t* chars, size_t size, std::string& out, Lone lone, ManagedText* where) {
    out.clear();
    out.reserve(size + size / 8);
    size_t i = 0;
    while (i < size) {
        size_t run = i;
        while (run < size && chars[run] < 0x80) ++run;
        const size_t base = out.size();
        out.resize(base + (run - i));
        for (size_t k = i; k < run; ++k) out[base + (k - i)] = static_cast<char>(chars[k]);
        i = run;
        if (i == size) break;
        const char16_t c = chars[i];
        if (IsHigh(c) && i + 1 < size && IsLow(chars[i + 1])) {
            Engine::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                        (static_cast<char32_t>(chars[i + 1]) - 0xDC00));
            i += 2;
            continue;
        }
        if (IsHigh(c) || IsLow(c)) {
            if (lone == Lone::Replace) {
                Engine::AppendUtf8(out, 0xFFFD);
            } else {
                if (where && where->loneAt == std::string::npos) {
                    where->loneAt = out.size();
                    where->loneUnit = c;
                }
                Engine::AppendUtf8(out, c);
            }
        } else {
            Engine::AppendUtf8(out, c);
        }
        ++i;
    }
}

ManagedText TextOf(MonoString* text) {
    ManagedText result;
    const auto* chars = reinterpret_cast<const char16_t*>(mono_string_chars(text));
    ToUtf8(chars, static_cast<size_t>(mono_string_length(text)), result.utf8, Lone::Keep, &result);
    return result;
}

// Appends UTF-8 that the parser has checked (a lone surrogate's three bytes included) to UTF-16;
// a cut sequence, which checked text cannot hold, becomes U+FFFD.
void AppendUtf16(std::u16string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + length > size) {
            out.push_back(u'\uFFFD');
            break;
        }
        char32_t point = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
        for (size_t k = 1; k < length; ++k) point = (point << 6) | (bytes[i + k] & 0x3F);
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
        i += length;
    }
}

// The parser's events as a tape. With `failAt` set, the event of that index throws `failReason`
// instead, so that the parser gives the position of a fault the face's record mapping found.
class TapeSink final : public Json::Detail::Sink {
public:
    TapeSink() = default;
    TapeSink(size_t failAt, std::string failReason)
        : _failAt(failAt), _failReason(std::move(failReason)) {}

    void Null() override { Plain(Op::Null); }
    void Bool(bool value) override { Plain(value ? Op::True : Op::False); }
    void Number(std::string_view text) override { Text(Op::Number, text); }
    void String(std::string_view text) override { Text(Op::String, text); }
    void Key(std::string_view name) override {
        Step();
        const size_t before = chars.size();
        AppendUtf16(chars, name);
        ops.push_back(static_cast<int32_t>(Op::Key));
        ops.push_back(static_cast<int32_t>(chars.size() - before));
        if (!_open.empty()) ++ops[_open.back()];
    }
    void StartObject() override { Open(Op::StartObject); }
    void EndObject() override { Close(Op::EndObject); }
    void StartArray() override { Open(Op::StartArray); }
    void EndArray() override { Close(Op::EndArray); }
    void Reset() override {
        ops.clear();
        chars.clear();
        _open.clear();
        _events = 0;
    }

    std::vector<int32_t> ops;
    std::u16string chars;

private:
    void Step() {
        if (_events++ == _failAt) throw Json::DecodeError(_failReason);
    }
    // A value counts as an element of the array it is in (an object counts its keys).
    void Counted() {
        if (!_open.empty() && ops[_open.back() - 1] == static_cast<int32_t>(Op::StartArray))
            ++ops[_open.back()];
    }
    void Plain(Op op) {
        Step();
        Counted();
        ops.push_back(static_cast<int32_t>(op));
    }
    void Text(Op op, std::string_view text) {
        Step();
        Counted();
        const size_t before = chars.size();
        AppendUtf16(chars, text);
        ops.push_back(static_cast<int32_t>(op));
        ops.push_back(static_cast<int32_t>(chars.size() - before));
    }
    void Open(Op op) {
        Step();
        Counted();
        ops.push_back(static_cast<int32_t>(op));
        _open.push_back(ops.size());
        ops.push_back(0);
    }
    void Close(Op op) {
        Step();
        _open.pop_back();
        ops.push_back(static_cast<int32_t>(op));
    }

    std::vector<size_t> _open;  // where the open containers' counts are
    size_t _events = 0;
    size_t _failAt = static_cast<size_t>(-1);
    std::string _failReason;
};

// Stores a managed reference into an out parameter, which may lie in the managed heap.
void Store(void* slot, void* value) {
    mono_gc_wbarrier_generic_store(slot, static_cast<MonoObject*>(value));
}

// A fault of the text for the face: its reason and position, the reason in the words of the
// logic's text (a lone surrogate is a UTF-16 code unit there, not a UTF-8 byte).
void StoreFault(const Json::DecodeError& error, const ManagedText& text, MonoString** reason,
                int64_t* offset, int64_t* line, int64_t* column) {
    std::string words = error.Reason();
    if (text.loneAt != std::string::npos && error.Offset() == text.loneAt &&
        words.rfind("invalid UTF-8", 0) == 0) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        const unsigned unit = text.loneUnit;
        words = std::string("invalid text: the character U+") + Hex[(unit >> 12) & 0xF] +
                Hex[(unit >> 8) & 0xF] + Hex[(unit >> 4) & 0xF] + Hex[unit & 0xF] +
                " is a lone surrogate, which is no character";
    }
    Store(reason, Engine::ToManagedString(words));
    *offset = static_cast<int64_t>(error.Offset());
    *line = static_cast<int64_t>(error.Line());
    *column = static_cast<int64_t>(error.Column());
}

void StoreReason(MonoString** reason, const std::exception& error) {
    Store(reason, Engine::ToManagedString(error.what()));
}

// The events of `text` and, after those before it, its first fault (reason null when none).
MonoArray* Read(MonoString* text, MonoString** chars, MonoString** reason, int64_t* offset,
                int64_t* line, int64_t* column) {
    MonoArray* result = nullptr;
    FaceCalls::GuardedOnAnyThread("JSON parser", [&] {
        const ManagedText utf8 = TextOf(text);
        TapeSink tape;
        try {
            Json::Detail::ReadText(utf8.utf8, tape);
        } catch (const Json::DecodeError& error) {
            StoreFault(error, utf8, reason, offset, line, column);
        }
        MonoDomain* domain = mono_domain_get();
        result = mono_array_new(domain, mono_get_int32_class(), tape.ops.size());
        if (!tape.ops.empty())
            std::memcpy(mono_array_addr_with_size(result, sizeof(int32_t), 0), tape.ops.data(),
                        tape.ops.size() * sizeof(int32_t));
        Store(chars, mono_string_new_utf16(
                         domain, reinterpret_cast<const mono_unichar2*>(tape.chars.data()),
                         static_cast<int32_t>(tape.chars.size())));
    });
    return result;
}

// The fault of `text` when its event `index` fails with `reason`: that reason at the event's
// place, or a fault of the text that comes first.
void FaultAt(MonoString* text, int32_t index, MonoString* reason, MonoString** fault,
             int64_t* offset, int64_t* line, int64_t* column) {
    FaceCalls::GuardedOnAnyThread("JSON parser", [&] {
        const ManagedText utf8 = TextOf(text);
        TapeSink tape(static_cast<size_t>(index), Engine::FromManagedString(reason));
        try {
            Json::Detail::ReadText(utf8.utf8, tape);
        } catch (const Json::DecodeError& error) {
            StoreFault(error, utf8, fault, offset, line, column);
        }
    });
}

// A write in progress: the logic's events arrive in chunks, so that its tape stays small
// enough for the collector's young generation whatever the size of the text. Owned by the face's
// TapeWriter, which frees it.
struct Writing {
    Json::Detail::Writer writer;
    bool failed = false;
};

// The face's IntPtr is the pointer itself.
void* WriterNew() {
    Writing* writing = nullptr;
    FaceCalls::GuardedOnAnyThread("JSON writer", [&] { writing = new Writing; });
    return writing;
}

void WriterFree(void* handle) { delete static_cast<Writing*>(handle); }

// Writes the first `count` operations of a chunk and their texts.
void WriterAdd(void* handle, MonoArray* ops, int32_t count, MonoArray* texts) {
    auto* writing = static_cast<Writing*>(handle);
    FaceCalls::GuardedOnAnyThread("JSON writer", [&] {
        if (!writing || writing->failed) return;
        writing->failed = true;  // until the chunk is written whole
        if (!ops || !texts || count < 0 || static_cast<size_t>(count) > mono_array_length(ops))
            throw std::invalid_argument("the JSON tape is malformed");
        const auto* op =
            reinterpret_cast<const int32_t*>(mono_array_addr_with_size(ops, sizeof(int32_t), 0));
        const size_t available = mono_array_length(texts);
        size_t nextText = 0;
        std::string scratch;
        // The managed strings are read in place: nothing here allocates in the managed heap.
        const auto text = [&]() -> std::string_view {
            if (nextText >= available)
                throw std::invalid_argument("the JSON tape ran out of texts");
            MonoString* managed = *reinterpret_cast<MonoString**>(
                mono_array_addr_with_size(texts, sizeof(void*), nextText++));
            if (!managed) return {};
            ToUtf8(reinterpret_cast<const char16_t*>(mono_string_chars(managed)),
                   static_cast<size_t>(mono_string_length(managed)), scratch, Lone::Replace,
                   nullptr);
            return scratch;
        };
        Json::Detail::Writer& writer = writing->writer;
        for (int32_t i = 0; i < count; ++i) {
            switch (static_cast<Op>(op[i])) {
                case Op::Null:
                    writer.Null();
                    break;
                case Op::False:
                    writer.Bool(false);
                    break;
                case Op::True:
                    writer.Bool(true);
                    break;
                case Op::Number:
                    writer.Number(text());
                    break;
                case Op::String:
                    writer.String(text());
                    break;
                case Op::Key:
                    writer.Key(text());
                    break;
                case Op::StartObject:
                    writer.StartObject();
                    break;
                case Op::EndObject:
                    writer.EndObject();
                    break;
                case Op::StartArray:
                    writer.StartArray();
                    break;
                case Op::EndArray:
                    writer.EndArray();
                    break;
                default:
                    throw std::invalid_argument("the JSON tape holds an unknown operation");
            }
        }
        writing->failed = false;
    });
}

// The text written so far; null when a chunk failed (the error log says why).
MonoString* WriterTake(void* handle) {
    auto* writing = static_cast<Writing*>(handle);
    MonoString* result = nullptr;
    FaceCalls::GuardedOnAnyThread("JSON writer", [&] {
        if (!writing || writing->failed) return;
        // The writer's text is ASCII: widened straight into the new string.
        const std::string out = writing->writer.Take();
        result = mono_string_new_size(mono_domain_get(), static_cast<int32_t>(out.size()));
        auto* wide = reinterpret_cast<char16_t*>(mono_string_chars(result));
        for (size_t i = 0; i < out.size(); ++i) wide[i] = static_cast<unsigned char>(out[i]);
    });
    return result;
}

// Numbers: the value, or the reason it has none (reason stays null on success).
template <class F>
auto Number(MonoString* text, MonoString** reason, F&& convert) {
    decltype(convert(std::string_view())) value{};
    FaceCalls::GuardedOnAnyThread("JSON number", [&] {
        try {
            value = convert(Engine::FromManagedString(text));
        } catch (const Json::DecodeError& error) {
            Store(reason, Engine::ToManagedString(error.Reason()));
        }
    });
    return value;
}

int64_t ToInt64(MonoString* text, int64_t min, int64_t max, MonoString** reason) {
    return Number(text, reason,
                  [&](std::string_view number) { return Json::Detail::ToInt64(number, min, max); });
}

uint64_t ToUInt64(MonoString* text, uint64_t max, MonoString** reason) {
    return Number(text, reason,
                  [&](std::string_view number) { return Json::Detail::ToUInt64(number, max); });
}

double ToDouble(MonoString* text, MonoString** reason) {
    return Number(text, reason,
                  [](std::string_view number) { return Json::Detail::ToDouble(number); });
}

float ToFloat(MonoString* text, MonoString** reason) {
    return Number(text, reason,
                  [](std::string_view number) { return Json::Detail::ToFloat(number); });
}

// Null when the text is a JSON number, otherwise why not.
MonoString* CheckNumber(MonoString* text) {
    MonoString* reason = nullptr;
    FaceCalls::GuardedOnAnyThread("JSON number", [&] {
        try {
            (void)Json::Value::NumberFromText(Engine::FromManagedString(text));
        } catch (const Json::DecodeError& error) {
            reason = Engine::ToManagedString(error.Reason());
        }
    });
    return reason;
}

// The shortest text of a finite number; null with `refusal` set for NaN and infinities.
template <class F>
MonoString* NumberText(F number, MonoString** refusal) {
    MonoString* result = nullptr;
    FaceCalls::GuardedOnAnyThread("JSON number", [&] {
        std::array<char, 32> buffer{};
        try {
            result = Engine::ToManagedString(Json::Detail::FormatNumber(buffer, number));
        } catch (const std::invalid_argument& error) {
            StoreReason(refusal, error);
        }
    });
    return result;
}

MonoString* DoubleText(double number, MonoString** refusal) { return NumberText(number, refusal); }
MonoString* FloatText(float number, MonoString** refusal) { return NumberText(number, refusal); }

}  // namespace

void FaceCalls::RegisterJsonCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/JsonCalls.def"
}

}  // namespace Downloader
