// Json.Mapping: how each field type takes JSON events and gives them back, one instance per
// C# type, made by reflection once and cached.
//
// Field types: string, bool, the integer types, float, double, enums (as their integer value),
// Nullable<T> of those, Json.Value (any JSON, kept as a tree), arrays and List<T> of field types,
// Dictionary<string, T> (an object whose members are the entries, in the dictionary's order), and
// records: classes or structs whose public instance fields and public properties with a getter and
// a setter map to members of the same name. A record's fields come first, in declaration order
// (base class before derived class), then its properties, in declaration order; readonly fields
// are left out.
//
// Reading leaves a slot as it is for JSON null, except that null empties a Nullable<T> and is kept
// by a Json.Value. A member of the wrong type, or a number that is not exact or does not fit an
// integer field, throws DecodeError. Writing gives null for a null reference (string, array,
// list, dictionary, record), as the C++ side does for an empty optional.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;

namespace Engine
{
    public static partial class Json
    {
        internal abstract class Mapping
        {
            static readonly Dictionary<System.Type, Mapping> Cache = new Dictionary<System.Type, Mapping>();

            protected Mapping(System.Type type) { ClrType = type; }

            public readonly System.Type ClrType;
            // "a string", "an integer" ...: for messages.
            public abstract string Expected { get; }
            // Whether a null stored by this mapping means something (so a document of just null
            // is accepted).
            public virtual bool TakesNull { get { return false; } }
            public abstract void Emit(ISink sink, object value);
            // Takes one value event into a slot whose value is now `current`; stores the result
            // with `set`, at once for a plain value, when the container closes for an array or
            // object.
            public abstract void Accept(RecordReader reader, object current, Action<object> set, Event e);

            // The value of a new array element or record before anything is read into it.
            public virtual object NewElement()
            {
                return ClrType.IsValueType ? Activator.CreateInstance(ClrType) : null;
            }

            protected DecodeError Mismatch(Event e)
            {
                return new DecodeError("expected " + Expected + ", found " + TypeName(e.Type));
            }

            internal static Mapping For(System.Type type)
            {
                lock (Cache)
                {
                    Mapping mapping;
                    if (!Cache.TryGetValue(type, out mapping))
                    {
                        mapping = Create(type);
                        // Stored before the members are looked at, so a record may hold itself.
                        Cache[type] = mapping;
                    }
                    return mapping;
                }
            }

            static Mapping Create(System.Type type)
            {
                if (type == typeof(string)) return new StringMapping();
                if (type == typeof(bool)) return new BoolMapping();
                if (type == typeof(float)) return new FloatMapping(type);
                if (type == typeof(double)) return new FloatMapping(type);
                if (type == typeof(Value)) return new TreeMapping();
                if (type.IsEnum) return new IntegerMapping(type, Enum.GetUnderlyingType(type));
                if (IntegerMapping.IsInteger(type)) return new IntegerMapping(type, type);
                if (type.IsArray && type.GetArrayRank() == 1) return new ListMapping(type, type.GetElementType());
                if (type.IsGenericType)
                {
                    System.Type definition = type.GetGenericTypeDefinition();
                    System.Type[] arguments = type.GetGenericArguments();
                    if (definition == typeof(Nullable<>)) return new NullableMapping(type, arguments[0]);
                    if (definition == typeof(List<>)) return new ListMapping(type, arguments[0]);
                    if (definition == typeof(Dictionary<,>) && arguments[0] == typeof(string))
                    {
                        return new DictionaryMapping(type, arguments[1]);
                    }
                }
                bool constructible = type.IsValueType || (type.IsClass && !type.IsAbstract && type.GetConstructor(
                    BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic, null, System.Type.EmptyTypes, null) != null);
                if (constructible && !type.IsPrimitive && type != typeof(object) && !typeof(Delegate).IsAssignableFrom(type) &&
                    !typeof(IEnumerable).IsAssignableFrom(type))
                {
                    return new RecordMapping(type);
                }
                throw new NotSupportedException("no JSON mapping for the type " + type.FullName +
                                                ": use a record (a class with public fields and a parameterless constructor) or a supported field type");
            }
        }

        sealed class StringMapping : Mapping
        {
            public StringMapping() : base(typeof(string)) {}
            public override string Expected { get { return "a string"; } }
            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.String) set(e.Text);
                else if (e.Type != Type.Null) throw Mismatch(e);
            }
            public override void Emit(ISink sink, object value)
            {
                if (value == null) sink.Null();
                else sink.String((string)value);
            }
        }

        sealed class BoolMapping : Mapping
        {
            public BoolMapping() : base(typeof(bool)) {}
            public override string Expected { get { return "a boolean"; } }
            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Bool) set(e.Boolean);
                else if (e.Type != Type.Null) throw Mismatch(e);
            }
            public override void Emit(ISink sink, object value) { sink.Bool((bool)value); }
        }

        // Integers and enums: the number must be an exact integer within the range of the type
        // (of the enum's underlying type).
        sealed class IntegerMapping : Mapping
        {
            readonly System.Type _integer;
            readonly bool _signed;
            readonly long _min;
            readonly long _max;
            readonly ulong _unsignedMax;

            internal static bool IsInteger(System.Type t)
            {
                return t == typeof(sbyte) || t == typeof(byte) || t == typeof(short) || t == typeof(ushort) ||
                       t == typeof(int) || t == typeof(uint) || t == typeof(long) || t == typeof(ulong);
            }

            public IntegerMapping(System.Type type, System.Type integer) : base(type)
            {
                _integer = integer;
                _signed = integer == typeof(sbyte) || integer == typeof(short) || integer == typeof(int) || integer == typeof(long);
                if (integer == typeof(sbyte)) { _min = sbyte.MinValue; _max = sbyte.MaxValue; }
                else if (integer == typeof(short)) { _min = short.MinValue; _max = short.MaxValue; }
                else if (integer == typeof(int)) { _min = int.MinValue; _max = int.MaxValue; }
                else if (integer == typeof(long)) { _min = long.MinValue; _max = long.MaxValue; }
                else if (integer == typeof(byte)) _unsignedMax = byte.MaxValue;
                else if (integer == typeof(ushort)) _unsignedMax = ushort.MaxValue;
                else if (integer == typeof(uint)) _unsignedMax = uint.MaxValue;
                else _unsignedMax = ulong.MaxValue;
            }

            public override string Expected { get { return "an integer"; } }

            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Number)
                {
                    object number = _signed ? (object)Numbers.ToInt64(e.Text, _min, _max) : Numbers.ToUInt64(e.Text, _unsignedMax);
                    number = Convert.ChangeType(number, _integer, CultureInfo.InvariantCulture);
                    set(ClrType.IsEnum ? Enum.ToObject(ClrType, number) : number);
                }
                else if (e.Type != Type.Null)
                {
                    throw Mismatch(e);
                }
            }

            public override void Emit(ISink sink, object value)
            {
                if (_signed) sink.Number(Numbers.Format(Convert.ToInt64(value, CultureInfo.InvariantCulture)));
                else sink.Number(Numbers.Format(Convert.ToUInt64(value, CultureInfo.InvariantCulture)));
            }
        }

        sealed class FloatMapping : Mapping
        {
            public FloatMapping(System.Type type) : base(type) {}
            public override string Expected { get { return "a number"; } }
            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Number)
                {
                    if (ClrType == typeof(float)) set(Numbers.ToFloat(e.Text));
                    else set(Numbers.ToDouble(e.Text));
                }
                else if (e.Type != Type.Null)
                {
                    throw Mismatch(e);
                }
            }
            public override void Emit(ISink sink, object value)
            {
                sink.Number(ClrType == typeof(float) ? Numbers.Format((float)value) : Numbers.Format((double)value));
            }
        }

        // Nullable<T>: null empties it, as null empties a std::optional on the C++ side.
        sealed class NullableMapping : Mapping
        {
            readonly System.Type _inner;
            Mapping _innerMapping;

            public NullableMapping(System.Type type, System.Type inner) : base(type) { _inner = inner; }
            Mapping Inner { get { return _innerMapping ?? (_innerMapping = For(_inner)); } }
            public override string Expected { get { return Inner.Expected; } }
            public override bool TakesNull { get { return true; } }
            public override object NewElement() { return null; }
            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Null)
                {
                    set(null);
                    return;
                }
                Inner.Accept(reader, current ?? Inner.NewElement(), set, e);
            }
            public override void Emit(ISink sink, object value)
            {
                if (value == null) sink.Null();
                else Inner.Emit(sink, value);
            }
        }

        // Json.Value: any JSON, kept as a tree; null is kept as a null value.
        sealed class TreeMapping : Mapping
        {
            public TreeMapping() : base(typeof(Value)) {}
            public override string Expected { get { return "a value"; } }
            public override bool TakesNull { get { return true; } }
            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                Value value = new Value();
                Fill(reader, value, e);
                set(value);
            }

            internal static void Fill(RecordReader reader, Value slot, Event e)
            {
                slot.Become(e.Type, e.Boolean, e.Text);
                if (e.Type == Type.Array || e.Type == Type.Object) reader.PushTree(slot);
            }

            public override void Emit(ISink sink, object value) { EmitTree(sink, (Value)value); }

            internal static void EmitTree(ISink sink, Value value)
            {
                if (value == null)
                {
                    sink.Null();
                    return;
                }
                switch (value.Type)
                {
                    case Type.Null: sink.Null(); break;
                    case Type.Bool: sink.Bool(value.RawBool); break;
                    case Type.Number: sink.Number(value.RawText); break;
                    case Type.String: sink.String(value.RawText); break;
                    case Type.Array:
                        sink.StartArray();
                        foreach (Value item in value.RawItems) EmitTree(sink, item);
                        sink.EndArray();
                        break;
                    default:
                        sink.StartObject();
                        foreach (Member member in value.RawMembers)
                        {
                            sink.Key(member.Name);
                            EmitTree(sink, member.Value);
                        }
                        sink.EndObject();
                        break;
                }
            }
        }

        // T[] and List<T>: an array replaces the default content.
        sealed class ListMapping : Mapping
        {
            readonly System.Type _element;
            Mapping _elementMapping;

            public ListMapping(System.Type type, System.Type element) : base(type) { _element = element; }
            public Mapping Element { get { return _elementMapping ?? (_elementMapping = For(_element)); } }
            public override string Expected { get { return "an array"; } }

            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Array)
                {
                    IList items = ClrType.IsArray ? new List<object>() : (IList)Activator.CreateInstance(ClrType);
                    reader.PushArray(items, Element, () => set(ClrType.IsArray ? ToArray(items) : items));
                }
                else if (e.Type != Type.Null)
                {
                    throw Mismatch(e);
                }
            }

            Array ToArray(IList items)
            {
                Array array = Array.CreateInstance(_element, items.Count);
                for (int i = 0; i < items.Count; ++i) array.SetValue(items[i], i);
                return array;
            }

            public override void Emit(ISink sink, object value)
            {
                if (value == null)
                {
                    sink.Null();
                    return;
                }
                sink.StartArray();
                foreach (object item in (IEnumerable)value) Element.Emit(sink, item);
                sink.EndArray();
            }
        }

        // Dictionary<string, T>: an object; of repeated members the first counts.
        sealed class DictionaryMapping : Mapping
        {
            readonly System.Type _element;
            Mapping _elementMapping;

            public DictionaryMapping(System.Type type, System.Type element) : base(type) { _element = element; }
            public Mapping Element { get { return _elementMapping ?? (_elementMapping = For(_element)); } }
            public override string Expected { get { return "an object"; } }

            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Object)
                {
                    IDictionary entries = (IDictionary)Activator.CreateInstance(ClrType);
                    reader.PushDictionary(entries, Element, () => set(entries));
                }
                else if (e.Type != Type.Null)
                {
                    throw Mismatch(e);
                }
            }

            public override void Emit(ISink sink, object value)
            {
                if (value == null)
                {
                    sink.Null();
                    return;
                }
                sink.StartObject();
                foreach (DictionaryEntry entry in (IDictionary)value)
                {
                    sink.Key((string)entry.Key);
                    Element.Emit(sink, entry.Value);
                }
                sink.EndObject();
            }
        }

        // One field or property of a record.
        internal sealed class RecordMember
        {
            readonly FieldInfo _field;
            readonly PropertyInfo _property;
            Mapping _mapping;

            public RecordMember(FieldInfo field)
            {
                _field = field;
                Name = field.Name;
                WhenSet = field.IsDefined(typeof(Json.WhenSetAttribute), false);
            }
            public RecordMember(PropertyInfo property)
            {
                _property = property;
                Name = property.Name;
                WhenSet = property.IsDefined(typeof(Json.WhenSetAttribute), false);
            }

            public readonly string Name;
            // Written only when it holds a value (Json.WhenSet).
            public readonly bool WhenSet;
            public Mapping Mapping
            {
                get { return _mapping ?? (_mapping = Mapping.For(_field != null ? _field.FieldType : _property.PropertyType)); }
            }
            public object Get(object record) { return _field != null ? _field.GetValue(record) : _property.GetValue(record, null); }
            public void Set(object record, object value)
            {
                if (_field != null) _field.SetValue(record, value);
                else _property.SetValue(record, value, null);
            }
        }

        internal sealed class RecordMapping : Mapping
        {
            // Collected on first use, under the lock: a record may hold itself, so its members
            // cannot be looked at while its mapping is being made.
            RecordMember[] _members;
            Dictionary<string, int> _index;
            readonly object _lock = new object();

            public RecordMapping(System.Type type) : base(type) {}
            public override string Expected { get { return "an object"; } }

            public RecordMember[] Members
            {
                get
                {
                    Collect();
                    return _members;
                }
            }

            // The member of that JSON name, or -1.
            public int IndexOf(string name)
            {
                Collect();
                int i;
                return _index.TryGetValue(name, out i) ? i : -1;
            }

            void Collect()
            {
                lock (_lock)
                {
                    if (_members == null) CollectMembers();
                }
            }

            void CollectMembers()
            {
                List<System.Type> chain = new List<System.Type>();
                for (System.Type t = ClrType; t != null && t != typeof(object) && t != typeof(ValueType); t = t.BaseType) chain.Insert(0, t);
                const BindingFlags Declared = BindingFlags.Public | BindingFlags.Instance | BindingFlags.DeclaredOnly;
                List<RecordMember> members = new List<RecordMember>();
                foreach (System.Type t in chain)
                {
                    List<FieldInfo> fields = new List<FieldInfo>(t.GetFields(Declared));
                    fields.Sort((a, b) => a.MetadataToken.CompareTo(b.MetadataToken));
                    foreach (FieldInfo field in fields)
                    {
                        if (!field.IsInitOnly && !field.IsLiteral) members.Add(new RecordMember(field));
                    }
                }
                foreach (System.Type t in chain)
                {
                    List<PropertyInfo> properties = new List<PropertyInfo>(t.GetProperties(Declared));
                    properties.Sort((a, b) => a.MetadataToken.CompareTo(b.MetadataToken));
                    foreach (PropertyInfo property in properties)
                    {
                        if (property.GetGetMethod() != null && property.GetSetMethod() != null && property.GetIndexParameters().Length == 0)
                        {
                            members.Add(new RecordMember(property));
                        }
                    }
                }
                Dictionary<string, int> index = new Dictionary<string, int>(StringComparer.Ordinal);
                for (int i = 0; i < members.Count; ++i)
                {
                    if (index.ContainsKey(members[i].Name))
                    {
                        throw new NotSupportedException("two members of the record " + ClrType.FullName + " have the JSON name " + members[i].Name);
                    }
                    index[members[i].Name] = i;
                }
                _index = index;
                _members = members.ToArray();
            }

            public override object NewElement()
            {
                return Activator.CreateInstance(ClrType, true);
            }

            public override void Accept(RecordReader reader, object current, Action<object> set, Event e)
            {
                if (e.Type == Type.Object)
                {
                    // A record already in its slot is filled in place, so its own defaults stay.
                    object target = current ?? NewElement();
                    reader.PushRecord(this, target, () => set(target));
                }
                else if (e.Type != Type.Null)
                {
                    throw Mismatch(e);
                }
            }

            public override void Emit(ISink sink, object value)
            {
                if (value == null)
                {
                    sink.Null();
                    return;
                }
                sink.StartObject();
                foreach (RecordMember member in Members)
                {
                    object memberValue = member.Get(value);
                    if (member.WhenSet && memberValue == null) continue;
                    sink.Key(member.Name);
                    member.Mapping.Emit(sink, memberValue);
                }
                sink.EndObject();
            }
        }
    }
}
