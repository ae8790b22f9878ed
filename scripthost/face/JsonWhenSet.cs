// Json.WhenSet: a record's member that is written only when it holds a value (a Nullable<T> or a
// reference that is not null), as the boot layer's own records write their optional members: a
// manifest entry's "size" is there only when the publisher gave it.
using System;

namespace Engine
{
    public static partial class Json
    {
        [AttributeUsage(AttributeTargets.Field | AttributeTargets.Property)]
        public sealed class WhenSetAttribute : Attribute {}
    }
}
