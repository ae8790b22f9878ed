// Json.Tape: the events of a JSON text as the engine's parser gives them, and the events of a
// tree or a record for the engine's writer, each crossing to the engine in one call.
//
// A read tape is an int[] of operations and one string holding the texts of its numbers,
// strings and keys one after the other: Null, False, True; Number, String, Key followed by the
// text's length in chars; StartObject and StartArray followed by the number of members or
// elements; EndObject, EndArray. It holds the events up to the text's first fault, so that a
// record read from it meets a fault of its own (a member of the wrong type) where the engine's
// record reader would, before a fault of the text further on; the engine then gives that fault's
// position. A write tape is an int[] of the same operations, without the lengths and counts, and
// a string[] of the texts of its numbers, strings and keys in order, handed over in chunks.
using System;
using System.Collections.Generic;
using Downloader;

namespace Engine
{
    public static partial class Json
    {
        internal static class Tape
        {
            internal const int Null = 0, False = 1, True = 2, Number = 3, String = 4, Key = 5;
            internal const int StartObject = 6, EndObject = 7, StartArray = 8, EndArray = 9;

            struct Reading
            {
                public int[] Ops;
                public string Chars;
                public string Reason;
                public long Offset, Line, Column;
            }

            static Reading Run(string text)
            {
                if (text == null)
                {
                    throw new DecodeError("the text is null, not JSON");
                }
                string chars, reason;
                long offset, line, column;
                int[] ops = Native.JsonRead(text, out chars, out reason, out offset, out line, out column);
                if (ops == null)
                {
                    throw new InvalidOperationException("the engine's JSON parser failed on this text; the error log says why");
                }
                return new Reading { Ops = ops, Chars = chars, Reason = reason, Offset = offset, Line = line, Column = column };
            }

            static DecodeError Fault(string reason, long offset, long line, long column)
            {
                return line == 0 ? new DecodeError(reason) : new DecodeError(reason, offset, line, column);
            }

            // One JSON value from text, as a tree.
            internal static Value Parse(string text)
            {
                Reading reading = Run(text);
                if (reading.Reason != null)
                {
                    throw Fault(reading.Reason, reading.Offset, reading.Line, reading.Column);
                }
                int op = 0, at = 0;
                return Build(reading.Ops, reading.Chars, ref op, ref at);
            }

            // The next value of the tape; nesting is at most MaxDepth deep, as the parser checked.
            static Value Build(int[] ops, string chars, ref int op, ref int at)
            {
                switch (ops[op++])
                {
                    case Null:
                        return new Value();
                    case False:
                        return Value.Bool(false);
                    case True:
                        return Value.Bool(true);
                    case Number:
                        return new Value(Type.Number, TextAt(ops, chars, ref op, ref at));
                    case String:
                        return new Value(Type.String, TextAt(ops, chars, ref op, ref at));
                    case StartArray:
                    {
                        List<Value> items = new List<Value>(ops[op++]);
                        while (ops[op] != EndArray) items.Add(Build(ops, chars, ref op, ref at));
                        ++op;
                        return new Value(items);
                    }
                    default:  // StartObject
                    {
                        List<Member> members = new List<Member>(ops[op++]);
                        while (ops[op] != EndObject)
                        {
                            ++op;  // Key
                            string name = TextAt(ops, chars, ref op, ref at);
                            members.Add(new Member(name, Build(ops, chars, ref op, ref at)));
                        }
                        ++op;
                        return new Value(members);
                    }
                }
            }

            static string TextAt(int[] ops, string chars, ref int op, ref int at)
            {
                int length = ops[op++];
                string text = length == 0 ? "" : chars.Substring(at, length);
                at += length;
                return text;
            }

            // Feeds the events of a text into `sink`. A fault of the sink without a position gets
            // the position of the event that caused it, unless a fault of the text comes first.
            internal static void Read(string text, ISink sink)
            {
                Reading reading = Run(text);
                int[] ops = reading.Ops;
                string chars = reading.Chars;
                int op = 0, at = 0, index = 0;
                try
                {
                    for (; op < ops.Length; ++index)
                    {
                        switch (ops[op++])
                        {
                            case Null: sink.Null(); break;
                            case False: sink.Bool(false); break;
                            case True: sink.Bool(true); break;
                            case Number: sink.Number(TextAt(ops, chars, ref op, ref at)); break;
                            case String: sink.String(TextAt(ops, chars, ref op, ref at)); break;
                            case Key: sink.Key(TextAt(ops, chars, ref op, ref at)); break;
                            case StartObject: ++op; sink.StartObject(); break;
                            case EndObject: sink.EndObject(); break;
                            case StartArray: ++op; sink.StartArray(); break;
                            default: sink.EndArray(); break;
                        }
                    }
                }
                catch (DecodeError error)
                {
                    if (error.HasPosition) throw;
                    string fault;
                    long offset, line, column;
                    Native.JsonFaultAt(text, index, error.Reason, out fault, out offset, out line, out column);
                    if (fault == null) throw;
                    throw Fault(fault, offset, line, column);
                }
                if (reading.Reason != null)
                {
                    throw Fault(reading.Reason, reading.Offset, reading.Line, reading.Column);
                }
            }
        }

        // Hands the events of a tree or a record to the engine's writer in chunks; Take() gives
        // the text. Small chunks keep the tape out of the collector's large objects, whatever
        // the size of the text. One thread; Dispose frees the engine's writer.
        internal sealed class TapeWriter : ISink, IDisposable
        {
            const int Chunk = 960;  // operations; with their texts under 8,000 bytes each
            readonly int[] _ops = new int[Chunk];
            int _count;
            readonly string[] _texts = new string[Chunk / 2];
            int _textCount;
            IntPtr _writer = Native.JsonWriterNew();

            public void Null() { Op(Tape.Null); }
            public void Bool(bool value) { Op(value ? Tape.True : Tape.False); }
            public void Number(string text) { Text(Tape.Number, text); }
            public void String(string text) { Text(Tape.String, text); }
            public void StartObject() { Op(Tape.StartObject); }
            public void Key(string name) { Text(Tape.Key, name); }
            public void EndObject() { Op(Tape.EndObject); }
            public void StartArray() { Op(Tape.StartArray); }
            public void EndArray() { Op(Tape.EndArray); }

            // Compact JSON text, pure ASCII.
            public string Take()
            {
                Flush();
                string text = Native.JsonWriterTake(_writer);
                if (text == null)
                {
                    throw new InvalidOperationException("the engine's JSON writer failed; the error log says why");
                }
                return text;
            }

            public void Dispose()
            {
                Native.JsonWriterFree(_writer);
                _writer = IntPtr.Zero;
            }

            void Op(int op)
            {
                if (_count == Chunk) Flush();
                _ops[_count++] = op;
            }

            void Text(int op, string text)
            {
                if (_count == Chunk || _textCount == _texts.Length) Flush();
                _ops[_count++] = op;
                _texts[_textCount++] = text;
            }

            void Flush()
            {
                Native.JsonWriterAdd(_writer, _ops, _count, _texts);
                _count = 0;
                _textCount = 0;
            }
        }
    }
}
