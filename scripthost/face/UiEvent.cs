// A UI callback list of an engine component (a button's click, a slider's change, ...), as the
// logic sees it: AddListener turns the logic's delegate into the engine's callback, kept in the
// engine's own ordered list with its other listeners; RemoveListener removes the last equal one.
// Listeners belong to the logic's domain and go with it.
//
//   button.onClick.AddListener(OnStart);
//   slider.onValueChanged.AddListener(v => Log.Info("volume " + v));
using System;
using Downloader;

namespace Engine
{
    public abstract class UiEventBase
    {
        readonly long componentId;
        readonly UiListKind which;
        readonly Registrations registrations = new Registrations();

        internal UiEventBase(long componentId, UiListKind which)
        {
            this.componentId = componentId;
            this.which = which;
        }

        // Listeners that can still run, the logic's and the engine's.
        public int ListenerCount { get { return Native.UiListenerCount(componentId, which); } }

        protected void Add(Delegate listener)
        {
            if (listener == null) throw new ArgumentNullException("listener");
            foreach (Delegate one in listener.GetInvocationList())
            {
                long key = Registrations.NewKey();
                if (Native.UiAddListener(componentId, which, one, key)) registrations.Record(one, key);
            }
        }

        protected void Remove(Delegate listener)
        {
            if (listener == null) return;
            long[] keys = registrations.TakeLastRun(listener.GetInvocationList());
            if (keys == null) return;
            foreach (long key in keys) Native.UiRemoveListener(componentId, which, key);
        }

        // Removes every listener of the list, the engine's own included.
        public void RemoveAllListeners()
        {
            if (Native.UiRemoveAllListeners(componentId, which)) registrations.Clear();
        }
    }

    public sealed class UiEvent : UiEventBase
    {
        internal UiEvent(long componentId, UiListKind which) : base(componentId, which) { }
        public void AddListener(Action listener) { Add(listener); }
        public void RemoveListener(Action listener) { Remove(listener); }
    }

    public sealed class UiEvent<T> : UiEventBase
    {
        internal UiEvent(long componentId, UiListKind which) : base(componentId, which) { }
        public void AddListener(Action<T> listener) { Add(listener); }
        public void RemoveListener(Action<T> listener) { Remove(listener); }
    }

    public sealed class UiEvent<T1, T2> : UiEventBase
    {
        internal UiEvent(long componentId, UiListKind which) : base(componentId, which) { }
        public void AddListener(Action<T1, T2> listener) { Add(listener); }
        public void RemoveListener(Action<T1, T2> listener) { Remove(listener); }
    }
}
