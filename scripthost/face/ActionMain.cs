// The boot flow's events: steps, per-frame and fixed-step ticks, quit, forced update, loading
// over, net data over.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it. Each event
// is made on first use, so a logic pays only for the events it touches.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionMain
    {
        static Event<eGameStep> onChangeGameStep;
        static Event onApplicationQuit;
        static Event onForcedUpdating;
        static Event onLoadingOver;
        static Event onNetDataGetOver;
        static Event<float> onUpdate;
        static Event<float> onFixedUpdate;

        public static Event<eGameStep> OnChangeGameStep { get { return onChangeGameStep ?? (onChangeGameStep = new Event<eGameStep>("ActionMain.OnChangeGameStep", "g")); } set { Hubs.Keep(OnChangeGameStep, value); } }
        public static Event OnApplicationQuit { get { return onApplicationQuit ?? (onApplicationQuit = new Event("ActionMain.OnApplicationQuit", "")); } set { Hubs.Keep(OnApplicationQuit, value); } }
        public static Event OnForcedUpdating { get { return onForcedUpdating ?? (onForcedUpdating = new Event("ActionMain.OnForcedUpdating", "")); } set { Hubs.Keep(OnForcedUpdating, value); } }
        public static Event OnLoadingOver { get { return onLoadingOver ?? (onLoadingOver = new Event("ActionMain.OnLoadingOver", "")); } set { Hubs.Keep(OnLoadingOver, value); } }
        public static Event OnNetDataGetOver { get { return onNetDataGetOver ?? (onNetDataGetOver = new Event("ActionMain.OnNetDataGetOver", "")); } set { Hubs.Keep(OnNetDataGetOver, value); } }
        public static Event<float> OnUpdate { get { return onUpdate ?? (onUpdate = new Event<float>("ActionMain.OnUpdate", "f")); } set { Hubs.Keep(OnUpdate, value); } }
        public static Event<float> OnFixedUpdate { get { return onFixedUpdate ?? (onFixedUpdate = new Event<float>("ActionMain.OnFixedUpdate", "f")); } set { Hubs.Keep(OnFixedUpdate, value); } }
    }
}
