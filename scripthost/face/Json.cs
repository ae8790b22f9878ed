// Json: the engine's JSON for managed code. The parser, the writer and the number rules are the
// C++ engine's Engine::Json itself (reached through internal calls, see JsonTape.cs), so a record
// written on either side reads back on the other and the same values give the same text.
//
// A tree value with ordered members (Json.Value), a strict parser, one compact writer, and records
// mapped onto JSON objects by member name (see JsonMapping.cs for the field types; the mapping is
// the managed side's own, by reflection). Parsing is strict (RFC 8259, one value, nesting at most MaxDepth deep) and every failure is a DecodeError
// that says where (line, column, UTF-8 byte offset) and what is wrong. The writer is compact and
// pure ASCII: everything outside printable ASCII is a \uXXXX escape with upper-case hex digits.
// There is no pointer syntax, no schema, no comments, no NaN. Nothing here keeps state but the
// cache of per-type member lists (locked), so any thread may use it on its own values.
//
//   PostHeaderData header = Json.ReadRecord<PostHeaderData>(text);
//   string again = Json.WriteRecord(header);
using System;

namespace Engine
{
    public static partial class Json
    {
        // Deeper nesting of arrays and objects is refused, so that hostile input cannot exhaust
        // the stack of code walking the tree afterwards.
        public const int MaxDepth = 512;

        // "null", "a boolean", "a number", "a string", "an array", "an object": for messages.
        public static string TypeName(Type type)
        {
            switch (type)
            {
                case Type.Null: return "null";
                case Type.Bool: return "a boolean";
                case Type.Number: return "a number";
                case Type.String: return "a string";
                case Type.Array: return "an array";
                case Type.Object: return "an object";
                default: return "an unknown type";
            }
        }

        // One JSON value from text. A leading byte order mark is skipped. Throws DecodeError for
        // anything else than exactly one well-formed value (surrounding whitespace allowed) and
        // for nesting deeper than MaxDepth.
        public static Value Parse(string text)
        {
            return Tape.Parse(text);
        }

        // Compact JSON text, members in order, pure ASCII.
        public static string Write(Value value)
        {
            using (TapeWriter writer = new TapeWriter())
            {
                TreeMapping.EmitTree(writer, value);
                return writer.Take();
            }
        }

        // The text of a member: the content of a string member or the text of a number member as
        // written. null when `obj` is not an object, or the member is absent, null or of another
        // type.
        public static string MemberText(Value obj, string name)
        {
            if (obj == null || !obj.IsObject) return null;
            Value member = obj.Find(name);
            if (member == null) return null;
            if (member.IsString) return member.AsString();
            if (member.IsNumber) return member.NumberText();
            return null;
        }

        // A record read from text, starting from a new T (its field initialisers are the
        // defaults). Members that name no field are ignored; absent members keep the field's
        // default, and so does a JSON null, except that null empties a Nullable<T> and is kept by
        // a Value field. An array replaces a list's default content. Of repeated members the first
        // counts. A member of the wrong type, or a number that is not exact or does not fit the
        // field, is a DecodeError whose reason names the member's path. T may also be any other
        // field type ("[1,2]" as int[]); a document of just null is refused unless T takes null
        // (Nullable<T>, Value).
        public static T ReadRecord<T>(string text)
        {
            Mapping mapping = Mapping.For(typeof(T));
            RecordReader reader = new RecordReader(mapping, mapping.NewElement());
            Tape.Read(text, reader);
            return (T)reader.Result;
        }

        // The same from a tree; faults have no position.
        public static T ReadRecord<T>(Value value)
        {
            Mapping mapping = Mapping.For(typeof(T));
            RecordReader reader = new RecordReader(mapping, mapping.NewElement());
            TreeMapping.EmitTree(reader, value);
            return (T)reader.Result;
        }

        // The record as a tree; Write(ToValue(r)) is the same text as WriteRecord(r).
        public static Value ToValue<T>(T record)
        {
            RecordReader reader = new RecordReader(Mapping.For(typeof(Value)), null);
            MappingOf(record).Emit(reader, record);
            return (Value)reader.Result;
        }

        // Compact text, members in declaration order (fields, then properties), a null reference
        // as null. NaN and infinities have no JSON text: ArgumentException.
        public static string WriteRecord<T>(T record)
        {
            using (TapeWriter writer = new TapeWriter())
            {
                MappingOf(record).Emit(writer, record);
                return writer.Take();
            }
        }

        // Written as T says, or as what it holds when T is object.
        static Mapping MappingOf<T>(T record)
        {
            System.Type type = typeof(T) == typeof(object) && record != null ? record.GetType() : typeof(T);
            return Mapping.For(type);
        }
    }
}
