// A logic for the host's tests: its entry subscribes to the hubs, starts a routine and a timer,
// and logs what it receives, so a test reads the run from the log. Further static methods let a
// test drive it (the test invokes them through the runtime).
using System;
using System.Collections;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
        static int entries;
        static int ticks;

        public static void LoginMainInitial()
        {
            entries++;
            Log.Info("logic: entry " + entries);
            ActionMain.OnUpdate += OnTick;
            SdkPFAction.OnSDKCallback += OnSdk;
            TimerMgr.Run(Steps());
            TimerMgr.SetTimeout(() => Log.Info("logic: timeout at " + Time.time.ToString("0.00")), 0.5f);
        }

        static void OnTick(float dt) { ticks++; Log.Info("logic: tick " + ticks); }

        static void OnSdk(eSdkCBCode code, string msg) { Log.Info("logic: sdk " + (int)code + " " + code + " [" + msg + "]"); }

        static IEnumerator Steps()
        {
            Log.Info("logic: routine step 1 frame " + Time.frameCount);
            yield return null;
            Log.Info("logic: routine step 2 frame " + Time.frameCount);
            yield return new WaitSeconds(1f);
            Log.Info("logic: routine step 3 at " + Time.time.ToString("0.00"));
            yield return Child();
            Log.Info("logic: routine done");
        }

        static IEnumerator Child()
        {
            Log.Info("logic: child step 1");
            yield return null;
            Log.Info("logic: child done");
        }

        // Driven by tests.
        public static void RaiseSdk(int code, string msg) { SdkPFAction.OnSDKCallback?.Invoke((eSdkCBCode)code, msg); }
        public static void UnsubscribeTick() { ActionMain.OnUpdate -= OnTick; }
        public static void SubscribeThrower() { SdkPFAction.OnSDKCallback += Thrower; }
        static void Thrower(eSdkCBCode code, string msg) { throw new InvalidOperationException("handler failed on " + msg); }
        public static void RequestLogin() { SdkPFAction.OnHandleSDK.Invoke(eSdkHandleCode.CODE_Init, "from logic"); }

        // A handler that removes another during the raise: the other still runs in this raise
        // (the list was taken when it began), and not in the next.
        static void Remover(eSdkCBCode code, string msg) { Log.Info("logic: remover"); SdkPFAction.OnSDKCallback -= Removed; }
        static void Removed(eSdkCBCode code, string msg) { Log.Info("logic: removed ran"); }
        public static void SubscribeRemoverPair() { SdkPFAction.OnSDKCallback += Remover; SdkPFAction.OnSDKCallback += Removed; }
        public static void UnsubscribeSdk() { SdkPFAction.OnSDKCallback -= OnSdk; }

        // Removing a combined delegate removes its last whole run, or nothing.
        static void A(eSdkCBCode code, string msg) { Log.Info("logic: A"); }
        static void B(eSdkCBCode code, string msg) { Log.Info("logic: B"); }
        public static void CombinedRemoval()
        {
            SdkPFAction.OnSDKCallback -= OnSdk;
            SdkPFAction.OnSDKCallback += A;
            SdkPFAction.OnSDKCallback += B;
            SdkPFAction.OnSDKCallback += A;
            Action<eSdkCBCode, string> ab = A;
            ab += B;
            SdkPFAction.OnSDKCallback -= ab;  // [A, B] stands together at the start: removed
            Action<eSdkCBCode, string> ba = B;
            ba += A;
            SdkPFAction.OnSDKCallback -= ba;  // no [B, A] left: nothing changes
        }
    }
}
