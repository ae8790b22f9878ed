// Json.DecodeError: malformed JSON text, or JSON of another shape than the reader asked for.
//
// The message reads as the C++ engine's: "JSON decoding failed at line 1, column 13 (byte 12):
// platform: expected a string, found a number". Errors from parsing text carry the position of
// the fault: the offset counts UTF-8 bytes from the start of the text (0-based, a byte order
// mark included), line and column count from 1, the column in characters. Errors from reading
// a tree (AsString on a number, a record read from a Value) have no position.
using System;

namespace Engine
{
    public static partial class Json
    {
        public class DecodeError : Exception
        {
            readonly string _reason;
            readonly long _offset;
            readonly long _line;
            readonly long _column;

            // A fault without a place in a text.
            public DecodeError(string reason) : base("JSON decoding failed: " + reason) { _reason = reason; }

            // A fault in a text.
            public DecodeError(string reason, long offset, long line, long column)
                : base("JSON decoding failed at line " + line + ", column " + column + " (byte " + offset + "): " + reason)
            {
                _reason = reason;
                _offset = offset;
                _line = line;
                _column = column;
            }

            // What is wrong, without the position: "missing a comma or '}' after an object member".
            public string Reason { get { return _reason; } }
            public bool HasPosition { get { return _line != 0; } }
            public long Offset { get { return _offset; } }
            public long Line { get { return _line; } }
            public long Column { get { return _column; } }
        }
    }
}
