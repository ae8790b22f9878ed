// The JSON parser: reads a text (rapidjson's reader, in place) into the events of a sink (a
// record or tree being filled, or a tape), and says where and why a text is not JSON.
#include "engine/core/Json.h"

#include <cstring>
#include <exception>
#include <limits>

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "engine/core/JsonNumberText.h"
#include "engine/core/Utf8.h"

namespace Engine::Json {

namespace Detail {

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

enum class Stop { None, TooDeep, LoneSurrogate, ReaderFailed };

// Turns the parser's callbacks into the sink's events. An exception of the sink stops the
// parser (returning false) and is rethrown with the position once the parser has returned.
class TextHandler {
public:
    TextHandler(Sink& sink, bool checkSurrogates, const std::vector<std::string_view>* numbers)
        : _sink(sink), _checkSurrogates(checkSurrogates), _numbers(numbers) {}

    bool Null() {
        return Forward([&] { _sink.Null(); });
    }
    bool Bool(bool value) {
        return Forward([&] { _sink.Bool(value); });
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
        return Forward([&] { _sink.Number(number); });
    }
    bool String(const char* text, rapidjson::SizeType size, bool) {
        if (_checkSurrogates && HoldsSurrogate(text, size)) {
            _stop = Stop::LoneSurrogate;
            return false;
        }
        return Forward([&] { _sink.String(std::string_view(text, size)); });
    }
    bool Key(const char* text, rapidjson::SizeType size, bool) {
        if (_checkSurrogates && HoldsSurrogate(text, size)) {
            _stop = Stop::LoneSurrogate;
            return false;
        }
        return Forward([&] { _sink.Key(std::string_view(text, size)); });
    }
    bool StartObject() {
        if (++_depth > MaxDepth) {
            _stop = Stop::TooDeep;
            return false;
        }
        return Forward([&] { _sink.StartObject(); });
    }
    bool EndObject(rapidjson::SizeType) {
        --_depth;
        return Forward([&] { _sink.EndObject(); });
    }
    bool StartArray() {
        if (++_depth > MaxDepth) {
            _stop = Stop::TooDeep;
            return false;
        }
        return Forward([&] { _sink.StartArray(); });
    }
    bool EndArray(rapidjson::SizeType) {
        --_depth;
        return Forward([&] { _sink.EndArray(); });
    }

    Stop StopReason() const { return _stop; }
    const std::exception_ptr& Failure() const { return _failure; }

private:
    template <class F>
    bool Forward(F&& event) {
        try {
            event();
            return true;
        } catch (...) {
            _stop = Stop::ReaderFailed;
            _failure = std::current_exception();
            return false;
        }
    }

    Sink& _sink;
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
ParseOutcome RunParser(std::string& buffer, Sink& sink, bool checkSurrogates,
                       const std::vector<std::string_view>* numbers) {
    TextHandler handler(sink, checkSurrogates, numbers);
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

void ReadText(std::string_view text, Sink& sink) {
    size_t base = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        base = 3;
    }
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        throw DecodeError("the text is larger than 4 GiB, more than the parser can read");
    }
    const size_t invalidUtf8 = FindInvalidUtf8(text);
    const bool checkSurrogates = MayHoldUnicodeEscape(text);
    std::string buffer(text);
    ParseOutcome outcome = RunParser(buffer, sink, checkSurrogates, nullptr);
    if (outcome.result.Code() == rapidjson::kParseErrorNumberTooBig && outcome.stop == Stop::None) {
        NumberStandIns standIns = ReplaceNumbers(text);
        sink.Reset();
        outcome = RunParser(standIns.text, sink, checkSurrogates, &standIns.originals);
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
            try {
                std::rethrow_exception(outcome.failure);
            } catch (const DecodeError& error) {
                throw ErrorAt(error.Reason(), text, offset, base);
            }
    }
}

}  // namespace Detail

Value Parse(std::string_view text) {
    Value value;
    Detail::RecordReader reader = Detail::ReaderFor(value);
    Detail::ReadText(text, reader);
    return value;
}

}  // namespace Engine::Json
