// What a bare embedding loads and enters: the same shape of entry, subscribing its handler to a
// plain managed event instead of the boot layer's hub.
using System;

namespace Logic
{
    public static class LogicMain
    {
        public static event Action<float> OnUpdate;
        public static int ticks;
        public static void LoginMainInitial() { OnUpdate += OnTick; }
        static void OnTick(float dt) { ticks++; }
        public static void Raise(float dt) { OnUpdate?.Invoke(dt); }
    }
}
