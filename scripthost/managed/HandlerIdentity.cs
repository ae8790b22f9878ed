// Who a handler is, as the C++ hubs compare it: its target object and its method. A target gets
// a number of its own the first time it is seen, without being kept alive by it, so `-=` finds
// the handler that `+=` added even for a new delegate over the same target and method.
using System;
using System.Runtime.CompilerServices;

namespace Downloader
{
    static class HandlerIdentity
    {
        sealed class Number
        {
            internal readonly long value;
            internal Number(long value) { this.value = value; }
        }

        static readonly ConditionalWeakTable<object, Number> numbers = new ConditionalWeakTable<object, Number>();
        static long last;

        // 0 for a static method.
        internal static long TargetId(object target)
        {
            if (target == null) return 0;
            return numbers.GetValue(target, _ => new Number(++last)).value;
        }
    }
}
