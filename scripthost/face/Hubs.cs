// What the hubs' setters accept: `ActionMain.OnUpdate += h` assigns the same event back, which
// is all an assignment may do; the list itself is never replaced or cleared from the logic.
using System;

namespace Downloader
{
    static class Hubs
    {
        internal static void Keep(EventBase current, EventBase assigned)
        {
            if (!ReferenceEquals(current, assigned))
                throw new InvalidOperationException("the event " + current + " cannot be replaced: subscribe with += and unsubscribe with -=");
        }
    }
}
