// The boot flow's events: steps, per-frame and fixed-step ticks, quit, forced update, loading
// over, net data over.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionMain
    {
        static readonly Event<eGameStep> onChangeGameStep = new Event<eGameStep>("ActionMain.OnChangeGameStep");
        static readonly Event onApplicationQuit = new Event("ActionMain.OnApplicationQuit");
        static readonly Event onForcedUpdating = new Event("ActionMain.OnForcedUpdating");
        static readonly Event onLoadingOver = new Event("ActionMain.OnLoadingOver");
        static readonly Event onNetDataGetOver = new Event("ActionMain.OnNetDataGetOver");
        static readonly Event<float> onUpdate = new Event<float>("ActionMain.OnUpdate");
        static readonly Event<float> onFixedUpdate = new Event<float>("ActionMain.OnFixedUpdate");

        public static Event<eGameStep> OnChangeGameStep { get { return onChangeGameStep; } set { Hubs.Keep(onChangeGameStep, value); } }
        public static Event OnApplicationQuit { get { return onApplicationQuit; } set { Hubs.Keep(onApplicationQuit, value); } }
        public static Event OnForcedUpdating { get { return onForcedUpdating; } set { Hubs.Keep(onForcedUpdating, value); } }
        public static Event OnLoadingOver { get { return onLoadingOver; } set { Hubs.Keep(onLoadingOver, value); } }
        public static Event OnNetDataGetOver { get { return onNetDataGetOver; } set { Hubs.Keep(onNetDataGetOver, value); } }
        public static Event<float> OnUpdate { get { return onUpdate; } set { Hubs.Keep(onUpdate, value); } }
        public static Event<float> OnFixedUpdate { get { return onFixedUpdate; } set { Hubs.Keep(onFixedUpdate, value); } }
    }
}
