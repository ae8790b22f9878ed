// The boot flow's events: steps, per-frame and fixed-step ticks, quit, forced update, loading
// over, net data over.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionMain
    {
        static Hub onChangeGameStep;
        static Hub onApplicationQuit;
        static Hub onForcedUpdating;
        static Hub onLoadingOver;
        static Hub onNetDataGetOver;
        static Hub onUpdate;
        static Hub onFixedUpdate;

        public static Action<eGameStep> OnChangeGameStep { get { return (Action<eGameStep>)Hubs.Of(ref onChangeGameStep, "ActionMain.OnChangeGameStep", "g").Value; } set { Hubs.Of(ref onChangeGameStep, "ActionMain.OnChangeGameStep", "g").Value = value; } }
        public static Action OnApplicationQuit { get { return (Action)Hubs.Of(ref onApplicationQuit, "ActionMain.OnApplicationQuit", "").Value; } set { Hubs.Of(ref onApplicationQuit, "ActionMain.OnApplicationQuit", "").Value = value; } }
        public static Action OnForcedUpdating { get { return (Action)Hubs.Of(ref onForcedUpdating, "ActionMain.OnForcedUpdating", "").Value; } set { Hubs.Of(ref onForcedUpdating, "ActionMain.OnForcedUpdating", "").Value = value; } }
        public static Action OnLoadingOver { get { return (Action)Hubs.Of(ref onLoadingOver, "ActionMain.OnLoadingOver", "").Value; } set { Hubs.Of(ref onLoadingOver, "ActionMain.OnLoadingOver", "").Value = value; } }
        public static Action OnNetDataGetOver { get { return (Action)Hubs.Of(ref onNetDataGetOver, "ActionMain.OnNetDataGetOver", "").Value; } set { Hubs.Of(ref onNetDataGetOver, "ActionMain.OnNetDataGetOver", "").Value = value; } }
        public static Action<float> OnUpdate { get { return (Action<float>)Hubs.Of(ref onUpdate, "ActionMain.OnUpdate", "f").Value; } set { Hubs.Of(ref onUpdate, "ActionMain.OnUpdate", "f").Value = value; } }
        public static Action<float> OnFixedUpdate { get { return (Action<float>)Hubs.Of(ref onFixedUpdate, "ActionMain.OnFixedUpdate", "f").Value; } set { Hubs.Of(ref onFixedUpdate, "ActionMain.OnFixedUpdate", "f").Value = value; } }
    }
}
