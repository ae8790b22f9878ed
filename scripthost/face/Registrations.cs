// The registrations one list of the engine (a hub event, a UI event) holds for the logic, in
// order, each with the key the engine knows it by, recorded once the engine has taken it:
// removing a handler removes the last registration of an equal delegate, as removing a delegate
// from a delegate does. Two plain
// arrays: a generic list of pairs would cost its own compilation on the logic's start-up path.
using System;

namespace Downloader
{
    sealed class Registrations
    {
        Delegate[] handlers = new Delegate[4];
        long[] keys = new long[4];
        int count;
        static long lastKey;

        // A key for a new registration; Record it once the engine has taken it.
        internal static long NewKey() { return ++lastKey; }

        internal void Record(Delegate handler, long key)
        {
            if (count == handlers.Length)
            {
                Array.Resize(ref handlers, count * 2);
                Array.Resize(ref keys, count * 2);
            }
            handlers[count] = handler;
            keys[count] = key;
            count++;
        }

        // The keys of the last run of registrations equal to `list`, in order, forgotten; null
        // when there is no such run. This is how removing a delegate from a delegate works: a
        // combined delegate is removed only where all of it stands together, last occurrence first.
        internal long[] TakeLastRun(Delegate[] list)
        {
            for (int start = count - list.Length; start >= 0; start--)
            {
                bool matches = true;
                for (int i = 0; i < list.Length && matches; i++) matches = handlers[start + i].Equals(list[i]);
                if (!matches) continue;
                var taken = new long[list.Length];
                Array.Copy(keys, start, taken, 0, list.Length);
                count -= list.Length;
                Array.Copy(handlers, start + list.Length, handlers, start, count - start);
                Array.Copy(keys, start + list.Length, keys, start, count - start);
                Array.Clear(handlers, count, list.Length);
                return taken;
            }
            return null;
        }

        internal void Clear()
        {
            Array.Clear(handlers, 0, count);
            count = 0;
        }
    }
}
