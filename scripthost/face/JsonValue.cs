// Json.Value: a JSON value as a tree, with the members of an object in document order.
//
// A new Value is null. Accessors of the wrong type throw DecodeError naming the expected and the
// found type ("expected a string, found a number"), as the C++ engine's Value does. Numbers keep
// the text they were written with, so "1.50" is written back as "1.50". Values are mutable and
// not shared between threads by this class; Push, Add and Set return the value they stored.
//
//   Json.Value config = Json.Parse(text);
//   string version = config["version"] != null ? config["version"].AsString() : "";
using System;
using System.Collections.Generic;

namespace Engine
{
    public static partial class Json
    {
        public sealed class Value : IEquatable<Value>
        {
            Type _type = Type.Null;
            bool _bool;
            string _text;  // the string, or the text of a number
            List<Value> _items;
            List<Member> _members;

            public Value() {}

            public static Value Null() { return new Value(); }
            public static Value Bool(bool value) { return new Value { _type = Type.Bool, _bool = value }; }
            // Numbers get the shortest text that reads back as the same number (the engine's
            // std::to_chars). NaN and infinities have no JSON text:
            // ArgumentException.
            public static Value Number(long number) { return FromNumberText(Numbers.Format(number)); }
            public static Value Number(ulong number) { return FromNumberText(Numbers.Format(number)); }
            public static Value Number(double number) { return FromNumberText(Numbers.Format(number)); }
            public static Value Number(float number) { return FromNumberText(Numbers.Format(number)); }
            // A number with exactly this text ("1.50"); DecodeError unless it is a JSON number.
            public static Value NumberFromText(string text)
            {
                Numbers.Check(text);
                return FromNumberText(text);
            }
            public static Value String(string text)
            {
                if (text == null)
                {
                    throw new ArgumentNullException("text", "a JSON string needs text; use Value.Null() for null");
                }
                return new Value { _type = Type.String, _text = text };
            }
            public static Value Array() { return new Value { _type = Type.Array, _items = new List<Value>() }; }
            public static Value Object() { return new Value { _type = Type.Object, _members = new List<Member>() }; }

            // Number text already checked by the parser or made by the formatter.
            internal static Value FromNumberText(string text) { return new Value { _type = Type.Number, _text = text }; }

            // For the tree made from the parser's events: a string or number of checked text, and
            // containers made with the size they will have.
            internal Value(Type type, string text) { _type = type; _text = text; }
            internal Value(List<Value> items) { _type = Type.Array; _items = items; }
            internal Value(List<Member> members) { _type = Type.Object; _members = members; }

            public static implicit operator Value(bool value) { return Bool(value); }
            public static implicit operator Value(long value) { return Number(value); }
            public static implicit operator Value(float value) { return Number(value); }
            public static implicit operator Value(double value) { return Number(value); }
            // A null string becomes JSON null.
            public static implicit operator Value(string text) { return text == null ? Null() : String(text); }

            public Type Type { get { return _type; } }
            public bool IsNull { get { return _type == Type.Null; } }
            public bool IsBool { get { return _type == Type.Bool; } }
            public bool IsNumber { get { return _type == Type.Number; } }
            public bool IsString { get { return _type == Type.String; } }
            public bool IsArray { get { return _type == Type.Array; } }
            public bool IsObject { get { return _type == Type.Object; } }

            public bool AsBool()
            {
                Expect(Type.Bool, "a boolean");
                return _bool;
            }

            public string AsString()
            {
                Expect(Type.String, "a string");
                return _text;
            }

            // Integers must be exact: "3", "-0", "3.0" and "3e2" are integers, "3.5" is not;
            // values outside the range of long throw.
            public long AsInt64()
            {
                Expect(Type.Number, "an integer");
                return Numbers.ToInt64(_text, long.MinValue, long.MaxValue);
            }

            // Numbers beyond the range of double throw; numbers too small for it read as zero.
            public double AsDouble()
            {
                Expect(Type.Number, "a number");
                return Numbers.ToDouble(_text);
            }

            // The number's text as written in the document or made by Number().
            public string NumberText()
            {
                Expect(Type.Number, "a number");
                return _text;
            }

            public List<Value> Items
            {
                get
                {
                    Expect(Type.Array, "an array");
                    return _items;
                }
            }

            public Value Push(Value item)
            {
                Items.Add(item ?? new Value());
                return _items[_items.Count - 1];
            }

            // Members in document order; duplicate names are kept as they come.
            public List<Member> Members
            {
                get
                {
                    Expect(Type.Object, "an object");
                    return _members;
                }
            }

            // The first member of that name, or null.
            public Value Find(string name)
            {
                foreach (Member member in Members)
                {
                    if (member.Name == name)
                    {
                        return member.Value;
                    }
                }
                return null;
            }

            // Appends a member, even when one of that name exists.
            public Value Add(string name, Value value)
            {
                Member member = new Member(name, value ?? new Value());
                Members.Add(member);
                return member.Value;
            }

            // Replaces the first member of that name, or appends one.
            public Value Set(string name, Value value)
            {
                foreach (Member member in Members)
                {
                    if (member.Name == name)
                    {
                        member.Value = value ?? new Value();
                        return member.Value;
                    }
                }
                return Add(name, value);
            }

            // The elements of an array or the members of an object; 0 for any other value.
            public int Count
            {
                get { return _type == Type.Array ? _items.Count : _type == Type.Object ? _members.Count : 0; }
            }

            // The first member of that name (null when absent); setting replaces it or appends.
            public Value this[string name]
            {
                get { return Find(name); }
                set { Set(name, value); }
            }

            public Value this[int index]
            {
                get { return Items[index]; }
                set { Items[index] = value ?? new Value(); }
            }

            // True when this value or any value inside it is an object with two members of the
            // same name. Readers of files where that would be ambiguous refuse such files.
            public bool HasDuplicateMembers()
            {
                if (_type == Type.Array)
                {
                    foreach (Value item in _items)
                    {
                        if (item.HasDuplicateMembers())
                        {
                            return true;
                        }
                    }
                    return false;
                }
                if (_type != Type.Object)
                {
                    return false;
                }
                HashSet<string> names = new HashSet<string>(StringComparer.Ordinal);
                bool duplicate = false;
                foreach (Member member in _members)
                {
                    if (member.Value.HasDuplicateMembers())
                    {
                        return true;
                    }
                    duplicate |= !names.Add(member.Name);
                }
                return duplicate;
            }

            // Same type and content; numbers compare by text, objects by members in order.
            public bool Equals(Value other)
            {
                if (ReferenceEquals(other, null) || other._type != _type)
                {
                    return false;
                }
                switch (_type)
                {
                    case Type.Null:
                        return true;
                    case Type.Bool:
                        return _bool == other._bool;
                    case Type.Number:
                    case Type.String:
                        return string.Equals(_text, other._text, StringComparison.Ordinal);
                    case Type.Array:
                        if (_items.Count != other._items.Count)
                        {
                            return false;
                        }
                        for (int i = 0; i < _items.Count; ++i)
                        {
                            if (!_items[i].Equals(other._items[i]))
                            {
                                return false;
                            }
                        }
                        return true;
                    default:
                        if (_members.Count != other._members.Count)
                        {
                            return false;
                        }
                        for (int i = 0; i < _members.Count; ++i)
                        {
                            if (_members[i].Name != other._members[i].Name || !_members[i].Value.Equals(other._members[i].Value))
                            {
                                return false;
                            }
                        }
                        return true;
                }
            }

            public override bool Equals(object other) { return Equals(other as Value); }

            public override int GetHashCode()
            {
                switch (_type)
                {
                    case Type.Bool: return _bool ? 1 : 2;
                    case Type.Number:
                    case Type.String: return _text.GetHashCode();
                    case Type.Array: return 3 + 31 * _items.Count;
                    case Type.Object: return 4 + 31 * _members.Count;
                    default: return 0;
                }
            }

            // The compact JSON text of this value.
            public override string ToString() { return Write(this); }

            void Expect(Type type, string expected)
            {
                if (_type != type)
                {
                    throw new DecodeError("expected " + expected + ", found " + TypeName(_type));
                }
            }

            // The tree builder fills values in place, as the C++ reader does.
            internal void Become(Type type, bool boolean, string text)
            {
                _type = type;
                _bool = boolean;
                _text = text;
                _items = type == Type.Array ? new List<Value>() : null;
                _members = type == Type.Object ? new List<Member>() : null;
            }

            internal bool RawBool { get { return _bool; } }
            internal string RawText { get { return _text; } }
            internal List<Value> RawItems { get { return _items; } }
            internal List<Member> RawMembers { get { return _members; } }
        }
    }
}
