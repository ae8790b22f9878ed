// The logic the script host's benchmarks load: an entry that subscribes one handler, and the
// handler itself, so a raise measures the crossing and not the handler's work.
using Downloader;

namespace Logic
{
    public static class LogicMain
    {
        public static int ticks;
        public static int messages;
        public static void LoginMainInitial() { ActionMain.OnUpdate += OnTick; Platform.And.SdkPFAction.OnSDKCallback += OnSdk; }
        public static void OnTick(float dt) { ticks++; }
        public static void OnSdk(Platform.And.eSdkCBCode code, string msg) { messages += msg.Length; }
        // The same handler as a plain delegate, for the raw-invoke baseline.
        public static System.Action<float> Handler() { return OnTick; }
        // Raises from the logic, many in one call, so the call into the logic does not weigh on
        // each: OnUpdate reaches OnTick, OnHandleSDK the boot layer's handler the bench subscribes.
        public static void RaiseUpdates(int count) { for (int i = 0; i < count; i++) ActionMain.OnUpdate?.Invoke(0.016f); }
        public static void RaiseRequests(int count) { for (int i = 0; i < count; i++) Platform.And.SdkPFAction.OnHandleSDK?.Invoke(Platform.And.eSdkHandleCode.CODE_Login, "bench"); }
    }
}
