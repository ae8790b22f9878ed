// Json.Member: one member of a JSON object, its name and its value, as the object holds them in
// document order.
namespace Engine
{
    public static partial class Json
    {
        public sealed class Member
        {
            public Member(string name, Value value) { Name = name; Value = value; }

            public string Name { get; set; }
            public Value Value { get; set; }
        }
    }
}
