// Json.Writer: the one writer, compact and pure ASCII, byte for byte the C++ engine's output.
//
// Printable ASCII is written as it is, "/" included; quotes and backslashes get a backslash;
// \b \f \n \r \t their short escapes; every other character a \uXXXX escape with upper-case hex
// digits, a character beyond U+FFFF as its UTF-16 surrogate pair. A lone surrogate, which UTF-8
// cannot carry, is written as \uFFFD, as the C++ writer does with a byte that is not UTF-8.
using System.Text;

namespace Engine
{
    public static partial class Json
    {
        internal sealed class Writer : ISink
        {
            const string Hex = "0123456789ABCDEF";
            readonly StringBuilder _out = new StringBuilder();
            bool _needComma;

            public string Take() { return _out.ToString(); }

            public void Null() { Separate(); _out.Append("null"); _needComma = true; }
            public void Bool(bool value) { Separate(); _out.Append(value ? "true" : "false"); _needComma = true; }
            public void Number(string text) { Separate(); _out.Append(text); _needComma = true; }
            public void String(string text) { Separate(); Quoted(text); _needComma = true; }
            public void StartObject() { Separate(); _out.Append('{'); _needComma = false; }
            public void Key(string name) { Separate(); Quoted(name); _out.Append(':'); _needComma = false; }
            public void EndObject() { _out.Append('}'); _needComma = true; }
            public void StartArray() { Separate(); _out.Append('['); _needComma = false; }
            public void EndArray() { _out.Append(']'); _needComma = true; }

            void Separate()
            {
                if (_needComma) _out.Append(',');
            }

            void Escape(int unit)
            {
                _out.Append('\\').Append('u');
                for (int shift = 12; shift >= 0; shift -= 4) _out.Append(Hex[(unit >> shift) & 0xF]);
            }

            void Quoted(string text)
            {
                _out.Append('"');
                int i = 0;
                while (i < text.Length)
                {
                    int run = i;
                    while (run < text.Length && text[run] >= 0x20 && text[run] < 0x7F && text[run] != '"' && text[run] != '\\')
                    {
                        ++run;
                    }
                    _out.Append(text, i, run - i);
                    i = run;
                    if (i == text.Length) break;
                    char c = text[i];
                    switch (c)
                    {
                        case '"': _out.Append("\\\""); break;
                        case '\\': _out.Append("\\\\"); break;
                        case '\b': _out.Append("\\b"); break;
                        case '\f': _out.Append("\\f"); break;
                        case '\n': _out.Append("\\n"); break;
                        case '\r': _out.Append("\\r"); break;
                        case '\t': _out.Append("\\t"); break;
                        default:
                            if (char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]))
                            {
                                Escape(c);
                                Escape(text[i + 1]);
                                ++i;
                            }
                            else if (char.IsSurrogate(c))
                            {
                                Escape(0xFFFD);
                            }
                            else
                            {
                                Escape(c);  // other control characters, DEL and everything beyond ASCII
                            }
                            break;
                    }
                    ++i;
                }
                _out.Append('"');
            }
        }
    }
}
