// The registrations one list of the engine (a hub event, a UI event) holds for the logic, in
// order, each with the key the engine knows it by: removing a handler removes the last
// registration of an equal delegate, as removing a delegate from a delegate does. Two plain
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

        // A new key, recorded for `handler`.
        internal long Add(Delegate handler)
        {
            long key = ++lastKey;
            if (count == handlers.Length)
            {
                Array.Resize(ref handlers, count * 2);
                Array.Resize(ref keys, count * 2);
            }
            handlers[count] = handler;
            keys[count] = key;
            count++;
            return key;
        }

        // The key of the last registration equal to `handler`, forgotten; 0 when there is none.
        internal long TakeLast(Delegate handler)
        {
            for (int r = count - 1; r >= 0; r--)
            {
                if (!handlers[r].Equals(handler)) continue;
                long key = keys[r];
                count--;
                Array.Copy(handlers, r + 1, handlers, r, count - r);
                Array.Copy(keys, r + 1, keys, r, count - r);
                handlers[count] = null;
                return key;
            }
            return 0;
        }

        internal void Clear()
        {
            Array.Clear(handlers, 0, count);
            count = 0;
        }
    }
}
