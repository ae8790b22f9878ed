// A hub event as the logic sees it: a static property of the event's delegate type that reads and
// assigns like a static field holding the event's one ordered list of handlers, the boot layer's
// C++ handlers included as entries of that list:
//
//   ActionMain.OnUpdate += OnTick;                 // appended; -= removes the last equal run
//   ActionMain.OnLoadingOver();                    // a raise (throws NullReferenceException when
//   SdkPFAction.OnHandleSDK?.Invoke(code, msg);    // empty, as a field does; ?. tests first)
//   var copy = NetAction.OnResMessage;             // the list as it stands now; later changes
//   ActionMain.OnUpdate = null;                    // do not reach the copy; the list emptied,
//                                                  // the boot layer's own handlers too
//
// The list itself is the C++ hub's (boot/Event.h). Reading the event gives it as one delegate:
// the logic's handlers as themselves, each C++ handler as a delegate that calls it by its token
// (NativeHandler); it is read again from the hub only when the hub says the list has changed.
// Assigning makes the hub's list exactly the assigned delegate's: handlers that stay keep their
// registrations, new ones are subscribed, the rest leave it (a C++ handler stays off until its
// owner subscribes again). A raise from the logic is a delegate invocation, with a delegate's
// rules: a throwing handler of the logic's ends the raise and reaches the raiser; a C++ handler's
// failure is one error line and the raise goes on. A raise from the boot layer calls every
// handler and logs each failure. The boot layer's hubs are the main thread's: on a thread of the
// logic's own a read gives the list as the main thread last read it, and an assignment does
// nothing and writes one error line.
using System;

namespace Downloader
{
    static class Hubs
    {
        // The hub behind a property, made on first use, so a logic pays only for the events it
        // touches.
        internal static Hub Of(ref Hub hub, string name, string code)
        {
            return hub ?? (hub = new Hub(name, code));
        }
    }

    // Not generic: one compiled copy serves every event (the property casts to its type).
    sealed class Hub
    {
        const long OffMainThread = -2;  // what HubVersion says on a thread of the logic's own

        readonly string name;
        readonly string code;
        readonly int id;
        // The list as the hub last gave it or took it: its version (-1: read it again; 0, where
        // it starts, is the hub's for a list nothing has touched, which is empty), the list as
        // one delegate (null when empty), and each handler with the token of its registration.
        long version;
        Delegate list;
        // (Plain fields, no static ones: a static constructor would cost its own start-up.)
        Delegate[] handlers = new Delegate[0];
        long[] tokens = new long[0];

        internal Hub(string name, string code)
        {
            this.name = name;
            this.code = code;
            id = Native.EventId(name, code);
            if (id < 0)
                throw new InvalidOperationException("the boot layer has no event " + name + " with the payload (" + code + ")");
        }

        internal Delegate Value
        {
            get { Refresh(); return list; }
            set { Assign(value); }
        }

        // Reads the list again when the hub's has changed; false on a thread of the logic's own,
        // where the hub is not read and the list stays as it was last read.
        bool Refresh()
        {
            long now = Native.HubVersion(id);
            if (now == OffMainThread) return false;
            if (now < 0 || now == version) return true;  // unchanged, or the hub failed (logged)
            long[] listed = Native.HubTokens(id);
            if (listed == null) return true;
            var next = new Delegate[listed.Length];
            for (int i = 0; i < listed.Length; i++)
                next[i] = Known(listed[i]) ?? Signatures.NativeHandler(code, new NativeHandler(id, listed[i]));
            Keep(next, listed, now, null);
            return true;
        }

        // The handler of a registration the list held: the logic's delegate, or the same
        // NativeHandler as before, so that -= finds what an earlier read gave.
        Delegate Known(long token)
        {
            for (int i = 0; i < tokens.Length; i++)
                if (tokens[i] == token) return handlers[i];
            return null;
        }

        void Assign(Delegate value)
        {
            if (!Refresh())
            {
                // Off the main thread: the hub refuses the assignment with its one error line.
                Native.HubReplace(id, new long[0]);
                return;
            }
            Delegate[] next = value == null ? new Delegate[0] : value.GetInvocationList();
            if (next.Length == handlers.Length + 1 && Leads(next) && !IsOurs(next[handlers.Length]))
                Append(value, next);
            else
                Reassign(value, next);
        }

        // True when `next` begins with the list's handlers, in order.
        bool Leads(Delegate[] next)
        {
            for (int i = 0; i < handlers.Length; i++)
                if (!Same(handlers[i], next[i])) return false;
            return true;
        }

        // Delegate equality (target and method), for what += hands back mostly the very same
        // objects: Equals is asked only for others (its first use compiles for 0.3 ms).
        static bool Same(Delegate a, Delegate b) { return ReferenceEquals(a, b) || a.Equals(b); }

        // True for a C++ handler of this event (whose registration the list may take back).
        bool IsOurs(Delegate handler)
        {
            var native = handler.Target as NativeHandler;
            return native != null && native.eventId == id;
        }

        // +=, the common case, in a method of its own so that a logic that only subscribes never
        // compiles Reassign: the hub appends the one new handler, and its list is the new one.
        void Append(Delegate value, Delegate[] next)
        {
            long token = Native.HubAdd(id, next[handlers.Length]);
            if (token == 0) return;  // refused, and logged: the list stays as it was
            var nextTokens = new long[next.Length];
            for (int i = 0; i < tokens.Length; i++) nextTokens[i] = tokens[i];  // not Array.Copy: its first use compiles for 0.3 ms
            nextTokens[handlers.Length] = token;
            Keep(next, nextTokens, Native.HubVersion(id), value);
        }

        void Reassign(Delegate value, Delegate[] next)
        {
            var nextTokens = new long[next.Length];
            var kept = new bool[handlers.Length];
            bool same = next.Length == handlers.Length;
            int count = 0;
            for (int i = 0; i < next.Length; i++)
            {
                long token = 0;
                // A handler that was on the list keeps its registration: where it stood, else the
                // first equal one not kept yet; a C++ handler of this event taken off before
                // comes back with its own; any other is subscribed.
                if (i < handlers.Length && !kept[i] && Same(handlers[i], next[i]))
                {
                    kept[i] = true;
                    token = tokens[i];
                }
                else
                {
                    same = false;
                    for (int j = 0; j < handlers.Length && token == 0; j++)
                        if (!kept[j] && Same(handlers[j], next[i])) { kept[j] = true; token = tokens[j]; }
                    if (token == 0 && IsOurs(next[i])) token = ((NativeHandler)next[i].Target).token;
                    if (token == 0) token = Native.HubAdd(id, next[i]);  // 0: refused, and logged
                }
                if (token == 0) continue;
                next[count] = next[i];
                nextTokens[count] = token;
                count++;
            }
            if (same)
            {
                list = value;  // the list as it was (X = X, or -= of a handler it does not hold)
                return;
            }
            if (count < next.Length)
            {
                Array.Resize(ref next, count);
                Array.Resize(ref nextTokens, count);
                value = null;
            }
            // -1: a C++ handler the value held has ended since it was read; the next read asks
            // the hub.
            Keep(next, nextTokens, Native.HubReplace(id, nextTokens), value);
        }

        void Keep(Delegate[] next, long[] nextTokens, long now, Delegate value)
        {
            handlers = next;
            tokens = nextTokens;
            version = now;
            // One handler is its own list; Combine only for more (its first use costs a compile).
            list = value ?? (next.Length == 0 ? null : next.Length == 1 ? next[0] : Delegate.Combine(next));
        }

        public override string ToString() { return name; }
    }

    // A C++ handler of a hub event as an entry of the logic's delegate: calls that registration by
    // its token, while it can still run (its owner alive and subscribed); once it has ended, a
    // no-op. One method per payload signature (Signatures.cs makes the delegate).
    sealed class NativeHandler
    {
        internal readonly int eventId;
        internal readonly long token;

        internal NativeHandler(int eventId, long token)
        {
            this.eventId = eventId;
            this.token = token;
        }

        internal void Call() { Native.Call(eventId, token); }
        internal void Call_f(float a) { Native.Call_f(eventId, token, a); }
        internal void Call_b(bool a) { Native.Call_b(eventId, token, a); }
        internal void Call_s(string a) { Native.Call_s(eventId, token, a); }
        internal void Call_g(eGameStep a) { Native.Call_g(eventId, token, a); }
        internal void Call_ss(string a, string b) { Native.Call_ss(eventId, token, a, b); }
        internal void Call_hs(Platform.And.eSdkHandleCode a, string b) { Native.Call_hs(eventId, token, a, b); }
        internal void Call_cs(Platform.And.eSdkCBCode a, string b) { Native.Call_cs(eventId, token, a, b); }
        internal void Call_sss(string a, string b, string c) { Native.Call_sss(eventId, token, a, b, c); }
        internal void Call_sifb(string a, int b, float c, bool d) { Native.Call_sifb(eventId, token, a, b, c, d); }
        internal void Call_ssifb(string a, string b, int c, float d, bool e) { Native.Call_ssifb(eventId, token, a, b, c, d, e); }
    }
}
