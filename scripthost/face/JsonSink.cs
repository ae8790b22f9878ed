// Json.Sink: the events every JSON conversion is made of. A source of events (the text parser,
// a tree, a record) feeds a sink (a record or tree being filled, or the writer), so each
// conversion rule exists once, as in the C++ engine.
namespace Engine
{
    public static partial class Json
    {
        internal interface ISink
        {
            void Null();
            void Bool(bool value);
            void Number(string text);
            void String(string text);
            void StartObject();
            void Key(string name);
            void EndObject();
            void StartArray();
            void EndArray();
        }

        // One value event. For Type.Array and Type.Object it is the start of the container.
        internal struct Event
        {
            public Type Type;
            public bool Boolean;
            public string Text;

            public Event(Type type, bool boolean, string text) { Type = type; Boolean = boolean; Text = text; }
        }
    }
}
