// The JSON writer: compact text, with strings escaped to ASCII-safe JSON.
#include "engine/core/Json.h"
#include "engine/core/Utf8.h"

namespace Engine::Json {

namespace Detail {

namespace {

// Indexed by unsigned byte: true for 0x20 to 0x7E except the quote and the backslash. Bytes from
// 0x80 up stay false, so Quoted stops its run at them and decodes them.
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

// _needComma is true once a value or a closed container has been written at the current position.
// Whatever comes next calls this first, so no comma follows an opening bracket or a key's colon.
void Writer::Separate() {
    if (_needComma) {
        _out.push_back(',');
    }
}

void Writer::Quoted(std::string_view text) {
    // Plain char may be signed, and a byte such as 0xE2 would then be a negative index into the
    // table.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    _out.push_back('"');
    size_t i = 0;
    while (i < size) {
        size_t run = i;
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
        // A byte that starts no well-formed sequence becomes U+FFFD, and only that byte is
        // skipped, so the loop always advances and decoding resumes at the next one.
        if (length == 0) {
            AppendEscape(_out, 0xFFFD);
            ++i;
        } else if (codePoint >= 0x10000) {
            // Surrogate pair: U+1F600 gives offset 0xF600, whose top bits 0x3D make D83D and low
            // bits 0x200 make DE00.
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

// The text goes out unquoted and unchecked, so the caller must pass a valid JSON number.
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

void Writer::StartObject() {
    Separate();
    _out.push_back('{');
    _needComma = false;
}

void Writer::Key(std::string_view name) {
    Separate();
    Quoted(name);
    _out.push_back(':');
    // The value follows the colon without a comma; writing it sets the flag again for the next
    // key.
    _needComma = false;
}

// Skips Separate, since a comma before the brace would be invalid. Setting the flag afterwards
// serves the enclosing container, so no stack of nesting levels is needed.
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

void Writer::Reset() {
    _out.clear();
    _needComma = false;
}

}  // namespace Detail

std::string Write(const Value& value) {
    Detail::Writer writer;
    Detail::Slot<Value>::Emit(writer, value);
    return writer.Take();
}

}  // namespace Engine::Json
