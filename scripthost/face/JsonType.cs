// Json.Type: the six kinds of JSON value, in the order of the engine's C++ Json::Type.
namespace Engine
{
    public static partial class Json
    {
        public enum Type { Null, Bool, Number, String, Array, Object }
    }
}
