// Json.Parser: strict JSON text (RFC 8259, one value, nesting at most MaxDepth deep) turned
// into sink events, with the C++ engine's messages and positions for every fault.
//
// The C++ side parses UTF-8 with RapidJSON; this parser follows the same steps so that a fault
// is reported at the same place with the same words: a syntax fault where the parser stopped
// (a missing comma at the character found instead), a fault of the sink (a member of the wrong
// type) just after the value's token, or at the first digit of a number. A NUL character reads
// as the end of the text and is reported as such. A C# string cannot hold invalid UTF-8, but it
// can hold a lone surrogate, which is no character: that is reported like an invalid UTF-8 byte,
// when it comes before any other fault.
using System.Text;

namespace Engine
{
    public static partial class Json
    {
        internal sealed class Parser
        {
            readonly string _text;
            readonly ISink _sink;
            readonly int _start;       // after a byte order mark
            readonly int _invalidAt;   // the first lone surrogate, or -1
            int _pos;
            int _depth;
            readonly StringBuilder _buffer = new StringBuilder();

            Parser(string text, ISink sink)
            {
                _text = text;
                _sink = sink;
                _start = text.Length > 0 && text[0] == '\uFEFF' ? 1 : 0;
                _pos = _start;
                _invalidAt = FindLoneSurrogate(text, _start);
            }

            // Feeds the events of `text` into `sink`; throws DecodeError with the position.
            internal static void Read(string text, ISink sink)
            {
                if (text == null)
                {
                    throw new DecodeError("the text is null, not JSON");
                }
                new Parser(text, sink).Run();
            }

            void Run()
            {
                SkipWhitespace();
                if (Peek() == '\0')
                {
                    throw Syntax("the text holds no JSON value (it is empty or only whitespace)", _pos);
                }
                ParseValue();
                SkipWhitespace();
                if (_pos < _text.Length)
                {
                    throw Syntax("unexpected text after the JSON value", _pos);
                }
                if (_invalidAt >= 0)
                {
                    throw Fault("", _pos);
                }
            }

            char Peek() { return _pos < _text.Length ? _text[_pos] : '\0'; }

            bool Consume(char c)
            {
                if (Peek() != c) return false;
                ++_pos;
                return true;
            }

            void SkipWhitespace()
            {
                while (_pos < _text.Length)
                {
                    char c = _text[_pos];
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
                    ++_pos;
                }
            }

            void ParseValue()
            {
                switch (Peek())
                {
                    case 'n': ParseLiteral("null", new Event(Type.Null, false, null)); break;
                    case 't': ParseLiteral("true", new Event(Type.Bool, true, null)); break;
                    case 'f': ParseLiteral("false", new Event(Type.Bool, false, null)); break;
                    case '"': ParseString(false); break;
                    case '{': ParseObject(); break;
                    case '[': ParseArray(); break;
                    default: ParseNumber(); break;
                }
            }

            void ParseLiteral(string word, Event value)
            {
                ++_pos;
                for (int i = 1; i < word.Length; ++i)
                {
                    if (!Consume(word[i])) throw ValueInvalid(_pos);
                }
                Deliver(value, _pos);
            }

            void ParseNumber()
            {
                int start = _pos;
                Consume('-');
                if (Peek() == '0')
                {
                    ++_pos;
                }
                else if (Peek() >= '1' && Peek() <= '9')
                {
                    while (IsDigit(Peek())) ++_pos;
                }
                else
                {
                    throw ValueInvalid(_pos);
                }
                if (Consume('.'))
                {
                    if (!IsDigit(Peek())) throw Syntax("missing digits after the decimal point of a number", _pos);
                    while (IsDigit(Peek())) ++_pos;
                }
                if (Consume('e') || Consume('E'))
                {
                    if (!Consume('+')) Consume('-');
                    if (!IsDigit(Peek())) throw Syntax("missing digits in the exponent of a number", _pos);
                    while (IsDigit(Peek())) ++_pos;
                }
                Deliver(new Event(Type.Number, false, _text.Substring(start, _pos - start)), start);
            }

            static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

            void ParseString(bool isKey)
            {
                ++_pos;  // the opening quotation mark
                _buffer.Length = 0;
                bool loneSurrogate = false;
                while (true)
                {
                    char c = Peek();
                    if (c == '\\')
                    {
                        int escapeAt = _pos++;
                        char e = Peek();
                        int simple = "\"\\/bfnrt".IndexOf(e);
                        if (simple >= 0 && e != '\0')
                        {
                            ++_pos;
                            _buffer.Append("\"\\/\b\f\n\r\t"[simple]);
                        }
                        else if (e == 'u')
                        {
                            ++_pos;
                            int unit = Hex4(escapeAt);
                            if (unit >= 0xD800 && unit <= 0xDBFF)
                            {
                                if (!Consume('\\') || !Consume('u'))
                                {
                                    throw Syntax("a \\u escape of a high surrogate must be followed by one of a low surrogate", escapeAt);
                                }
                                int low = Hex4(escapeAt);
                                if (low < 0xDC00 || low > 0xDFFF)
                                {
                                    throw Syntax("a \\u escape of a high surrogate must be followed by one of a low surrogate", escapeAt);
                                }
                                _buffer.Append((char)unit).Append((char)low);
                            }
                            else
                            {
                                loneSurrogate |= unit >= 0xDC00 && unit <= 0xDFFF;
                                _buffer.Append((char)unit);
                            }
                        }
                        else
                        {
                            throw Syntax("invalid escape sequence in a string", escapeAt);
                        }
                    }
                    else if (c == '"')
                    {
                        ++_pos;
                        break;
                    }
                    else if (c < 0x20)
                    {
                        if (c == '\0') throw Syntax("unterminated string (the closing quotation mark is missing)", _pos);
                        throw Syntax("a control character in a string must be written as an escape", _pos);
                    }
                    else
                    {
                        _buffer.Append(c);
                        ++_pos;
                    }
                }
                if (loneSurrogate)
                {
                    throw Fault("a \\u escape in the string before this point is a lone surrogate, which is no character", _pos);
                }
                string text = _buffer.ToString();
                if (isKey)
                {
                    Call(() => _sink.Key(text), _pos);
                }
                else
                {
                    Deliver(new Event(Type.String, false, text), _pos);
                }
            }

            int Hex4(int escapeAt)
            {
                int unit = 0;
                for (int i = 0; i < 4; ++i)
                {
                    char c = Peek();
                    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                    if (digit < 0) throw Syntax("a \\u escape needs four hex digits", escapeAt);
                    unit = unit * 16 + digit;
                    ++_pos;
                }
                return unit;
            }

            void ParseObject()
            {
                ++_pos;
                Enter();
                Call(_sink.StartObject, _pos);
                SkipWhitespace();
                if (Consume('}'))
                {
                    Leave(_sink.EndObject);
                    return;
                }
                while (true)
                {
                    if (Peek() != '"')
                    {
                        bool trailingComma = Peek() == '}' && PreviousNonSpace(_pos) == ',';
                        throw Syntax(trailingComma ? "a trailing comma before '}' is not allowed" : "expected a member name in double quotes", _pos);
                    }
                    ParseString(true);
                    SkipWhitespace();
                    if (!Consume(':')) throw Syntax("missing a colon after a member name", _pos);
                    SkipWhitespace();
                    ParseValue();
                    SkipWhitespace();
                    if (Consume(','))
                    {
                        SkipWhitespace();
                    }
                    else if (Consume('}'))
                    {
                        Leave(_sink.EndObject);
                        return;
                    }
                    else
                    {
                        throw Syntax("missing a comma or '}' after an object member", _pos);
                    }
                }
            }

            void ParseArray()
            {
                ++_pos;
                Enter();
                Call(_sink.StartArray, _pos);
                SkipWhitespace();
                if (Consume(']'))
                {
                    Leave(_sink.EndArray);
                    return;
                }
                while (true)
                {
                    ParseValue();
                    SkipWhitespace();
                    if (Consume(','))
                    {
                        SkipWhitespace();
                    }
                    else if (Consume(']'))
                    {
                        Leave(_sink.EndArray);
                        return;
                    }
                    else
                    {
                        throw Syntax("missing a comma or ']' after an array element", _pos);
                    }
                }
            }

            void Enter()
            {
                if (++_depth > MaxDepth)
                {
                    throw Fault("arrays and objects are nested deeper than " + MaxDepth + " levels", _pos);
                }
            }

            void Leave(System.Action end)
            {
                --_depth;
                Call(end, _pos);
            }

            // A value event for the sink; `at` is where a fault of the sink is reported.
            void Deliver(Event value, int at)
            {
                switch (value.Type)
                {
                    case Type.Null: Call(_sink.Null, at); break;
                    case Type.Bool: Call(() => _sink.Bool(value.Boolean), at); break;
                    case Type.Number: Call(() => _sink.Number(value.Text), at); break;
                    default: Call(() => _sink.String(value.Text), at); break;
                }
            }

            void Call(System.Action action, int at)
            {
                try
                {
                    action();
                }
                catch (DecodeError error)
                {
                    if (error.HasPosition) throw;
                    throw Fault(error.Reason, at);
                }
            }

            DecodeError ValueInvalid(int at)
            {
                if (Peek() == ']' && PreviousNonSpace(at) == ',') return Syntax("a trailing comma before ']' is not allowed", at);
                if (at >= _text.Length) return Syntax("the text ends where a value was expected", at);
                return Syntax("expected a value (an object, array, string, number, true, false or null)", at);
            }

            char PreviousNonSpace(int at)
            {
                while (at > _start)
                {
                    char c = _text[--at];
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
                }
                return '\0';
            }

            // A syntax fault; a NUL character where the parser stopped is the real fault.
            DecodeError Syntax(string reason, int at)
            {
                if (at < _text.Length && _text[at] == '\0') reason = "a NUL byte is not allowed in JSON text";
                return Fault(reason, at);
            }

            // Any fault at `at`, unless a lone surrogate comes first.
            DecodeError Fault(string reason, int at)
            {
                if (_invalidAt >= 0 && _invalidAt <= at)
                {
                    return ErrorAt("invalid text: the character U+" + ((int)_text[_invalidAt]).ToString("X4") +
                                   " is a lone surrogate, which is no character", _invalidAt);
                }
                return ErrorAt(reason, at);
            }

            DecodeError ErrorAt(string reason, int at)
            {
                long offset = _start == 1 ? 3 : 0;
                long line = 1, column = 1;
                for (int i = _start; i < at && i < _text.Length; ++i)
                {
                    char c = _text[i];
                    bool secondOfPair = char.IsLowSurrogate(c) && i > _start && char.IsHighSurrogate(_text[i - 1]);
                    offset += c < 0x80 ? 1 : c < 0x800 ? 2 : secondOfPair ? 1 : 3;
                    if (c == '\n')
                    {
                        ++line;
                        column = 1;
                    }
                    else if (!secondOfPair)
                    {
                        ++column;
                    }
                }
                return new DecodeError(reason, offset, line, column);
            }

            static int FindLoneSurrogate(string text, int start)
            {
                for (int i = start; i < text.Length; ++i)
                {
                    char c = text[i];
                    if (char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]))
                    {
                        ++i;
                    }
                    else if (char.IsSurrogate(c))
                    {
                        return i;
                    }
                }
                return -1;
            }
        }
    }
}
