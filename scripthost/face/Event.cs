// A static multicast event of a hub, as the logic sees it: `+=` and `-=` subscribe and
// unsubscribe a handler, `Invoke` (or `?.Invoke`) raises the event. The list itself lives in the
// C++ hub, shared with the boot layer's own handlers, so order, identity and the snapshot rule
// hold across the boundary: a raise calls every handler subscribed when it began, C++ and managed
// alike, in subscription order; a handler that throws is logged and the others still run.
//
//   ActionMain.OnUpdate += OnTick;
//   SdkPFAction.OnHandleSDK?.Invoke(eSdkHandleCode.CODE_Login, "");
using System;

namespace Downloader
{
    public abstract class EventBase
    {
        readonly string name;
        internal readonly int id;
        readonly Registrations registrations = new Registrations();

        internal EventBase(string name, string signature)
        {
            this.name = name;
            id = Native.EventId(name, signature);
            if (id < 0)
                throw new InvalidOperationException("the boot layer has no event " + name + " with the payload (" + signature + ")");
        }

        // True while the event has a handler that can run (C++ or managed).
        public bool HasSubscribers { get { return Native.SubscriberCount(id) > 0; } }

        protected void Add(Delegate handler)
        {
            if (handler == null) return;
            foreach (Delegate one in handler.GetInvocationList())
            {
                long key = Registrations.NewKey();
                if (Native.Subscribe(id, one, key)) registrations.Record(one, key);
            }
        }

        // Removes the last run of registrations equal to the handler's list, as removing a
        // delegate from a delegate does; nothing when there is none.
        protected void Remove(Delegate handler)
        {
            if (handler == null) return;
            long[] keys = registrations.TakeLastRun(handler.GetInvocationList());
            if (keys == null) return;
            foreach (long key in keys) Native.Unsubscribe(id, key);
        }

        public override string ToString() { return name; }
    }

    public sealed class Event : EventBase
    {
        internal Event(string name, string signature) : base(name, signature) { }
        public static Event operator +(Event e, Action handler) { e.Add(handler); return e; }
        public static Event operator -(Event e, Action handler) { e.Remove(handler); return e; }
        public void Invoke() { Native.Raise(id); }
    }

    public sealed class Event<T1> : EventBase
    {
        // The payload code, and the raising call made on the first raise: a logic that only
        // subscribes never prepares it.
        static string code;
        static Action<int, T1> raise;
        internal Event(string name, string signature) : base(name, signature) { if (code == null) code = signature; }
        Action<int, T1> Raiser() { return raise ?? (raise = (Action<int, T1>)Signatures.Raiser(code)); }
        public static Event<T1> operator +(Event<T1> e, Action<T1> handler) { e.Add(handler); return e; }
        public static Event<T1> operator -(Event<T1> e, Action<T1> handler) { e.Remove(handler); return e; }
        public void Invoke(T1 a) { Raiser()(id, a); }
    }

    public sealed class Event<T1, T2> : EventBase
    {
        // The payload code, and the raising call made on the first raise: a logic that only
        // subscribes never prepares it.
        static string code;
        static Action<int, T1, T2> raise;
        internal Event(string name, string signature) : base(name, signature) { if (code == null) code = signature; }
        Action<int, T1, T2> Raiser() { return raise ?? (raise = (Action<int, T1, T2>)Signatures.Raiser(code)); }
        public static Event<T1, T2> operator +(Event<T1, T2> e, Action<T1, T2> handler) { e.Add(handler); return e; }
        public static Event<T1, T2> operator -(Event<T1, T2> e, Action<T1, T2> handler) { e.Remove(handler); return e; }
        public void Invoke(T1 a, T2 b) { Raiser()(id, a, b); }
    }

    public sealed class Event<T1, T2, T3> : EventBase
    {
        // The payload code, and the raising call made on the first raise: a logic that only
        // subscribes never prepares it.
        static string code;
        static Action<int, T1, T2, T3> raise;
        internal Event(string name, string signature) : base(name, signature) { if (code == null) code = signature; }
        Action<int, T1, T2, T3> Raiser() { return raise ?? (raise = (Action<int, T1, T2, T3>)Signatures.Raiser(code)); }
        public static Event<T1, T2, T3> operator +(Event<T1, T2, T3> e, Action<T1, T2, T3> handler) { e.Add(handler); return e; }
        public static Event<T1, T2, T3> operator -(Event<T1, T2, T3> e, Action<T1, T2, T3> handler) { e.Remove(handler); return e; }
        public void Invoke(T1 a, T2 b, T3 c) { Raiser()(id, a, b, c); }
    }

    public sealed class Event<T1, T2, T3, T4> : EventBase
    {
        // The payload code, and the raising call made on the first raise: a logic that only
        // subscribes never prepares it.
        static string code;
        static Action<int, T1, T2, T3, T4> raise;
        internal Event(string name, string signature) : base(name, signature) { if (code == null) code = signature; }
        Action<int, T1, T2, T3, T4> Raiser() { return raise ?? (raise = (Action<int, T1, T2, T3, T4>)Signatures.Raiser(code)); }
        public static Event<T1, T2, T3, T4> operator +(Event<T1, T2, T3, T4> e, Action<T1, T2, T3, T4> handler) { e.Add(handler); return e; }
        public static Event<T1, T2, T3, T4> operator -(Event<T1, T2, T3, T4> e, Action<T1, T2, T3, T4> handler) { e.Remove(handler); return e; }
        public void Invoke(T1 a, T2 b, T3 c, T4 d) { Raiser()(id, a, b, c, d); }
    }

    public sealed class Event<T1, T2, T3, T4, T5> : EventBase
    {
        // The payload code, and the raising call made on the first raise: a logic that only
        // subscribes never prepares it.
        static string code;
        static Action<int, T1, T2, T3, T4, T5> raise;
        internal Event(string name, string signature) : base(name, signature) { if (code == null) code = signature; }
        Action<int, T1, T2, T3, T4, T5> Raiser() { return raise ?? (raise = (Action<int, T1, T2, T3, T4, T5>)Signatures.Raiser(code)); }
        public static Event<T1, T2, T3, T4, T5> operator +(Event<T1, T2, T3, T4, T5> e, Action<T1, T2, T3, T4, T5> handler) { e.Add(handler); return e; }
        public static Event<T1, T2, T3, T4, T5> operator -(Event<T1, T2, T3, T4, T5> e, Action<T1, T2, T3, T4, T5> handler) { e.Remove(handler); return e; }
        public void Invoke(T1 a, T2 b, T3 c, T4 d, T5 e) { Raiser()(id, a, b, c, d, e); }
    }
}
