// A logic written to the hubs' contract: each event read and assigned like a static field of its
// delegate type. A test drives it one step at a time (Do) between steps of its own on the C++
// side, and reads what ran from the log lines that begin with "hub: ".
using System;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
        static Action<eSdkCBCode, string> saved;

        public static void LoginMainInitial() { }

        static void M1(eSdkCBCode code, string msg) { Log.Info("hub: m1 " + msg); }
        static void M2(eSdkCBCode code, string msg) { Log.Info("hub: m2 " + msg); }
        // Subscribes M2 during the raise that runs it.
        static void Adder(eSdkCBCode code, string msg) { Log.Info("hub: adder " + msg); SdkPFAction.OnSDKCallback += M2; }
        // Takes M2 off during the raise that runs it.
        static void Remover(eSdkCBCode code, string msg) { Log.Info("hub: remover " + msg); SdkPFAction.OnSDKCallback -= M2; }
        // Empties the list during the raise that runs it.
        static void Emptier(eSdkCBCode code, string msg) { Log.Info("hub: emptier " + msg); SdkPFAction.OnSDKCallback = null; }

        static Action<eSdkCBCode, string> Handler(string name)
        {
            if (name == "m1") return M1;
            if (name == "m2") return M2;
            if (name == "adder") return Adder;
            if (name == "remover") return Remover;
            if (name == "emptier") return Emptier;
            throw new ArgumentException("no handler " + name);
        }

        // One step on SdkPFAction.OnSDKCallback: "+m1" / "-m1" / "=m1" (+=, -=, = of a handler),
        // "=null", "save" (var saved = X), "=saved" / "+saved" / "-saved", "L:msg" (X(...)), "L?:msg"
        // (X?.Invoke(...)), "S:msg" (saved(...)), "null?" (logs X == null).
        public static void Do(string step)
        {
            const eSdkCBCode code = eSdkCBCode.CODE_Login_Win;
            int colon = step.IndexOf(':');
            string msg = colon < 0 ? "" : step.Substring(colon + 1);
            string verb = colon < 0 ? step : step.Substring(0, colon);
            if (verb == "=null") SdkPFAction.OnSDKCallback = null;
            else if (verb == "save") saved = SdkPFAction.OnSDKCallback;
            else if (verb == "=saved") SdkPFAction.OnSDKCallback = saved;
            else if (verb == "+saved") SdkPFAction.OnSDKCallback += saved;
            else if (verb == "-saved") SdkPFAction.OnSDKCallback -= saved;
            else if (verb == "L") SdkPFAction.OnSDKCallback(code, msg);
            else if (verb == "L?") SdkPFAction.OnSDKCallback?.Invoke(code, msg);
            else if (verb == "S") saved(code, msg);
            else if (verb == "null?") Log.Info("hub: null " + (SdkPFAction.OnSDKCallback == null));
            else if (verb[0] == '+') SdkPFAction.OnSDKCallback += Handler(verb.Substring(1));
            else if (verb[0] == '-') SdkPFAction.OnSDKCallback -= Handler(verb.Substring(1));
            else if (verb[0] == '=') SdkPFAction.OnSDKCallback = Handler(verb.Substring(1));
            else throw new ArgumentException("no step " + step);
        }

        // Raises with and without a payload, written as calls of the events.
        public static void RaiseRequests(string msg)
        {
            ActionMain.OnLoadingOver();
            SdkPFAction.OnHandleSDK(eSdkHandleCode.CODE_Login, msg);
            NetAction.OnPost?.Invoke("http://127.0.0.1/u", msg, "{}");
            ActionAudio.OnPlaySoundBundle?.Invoke("audio", "click", 1, 0.5f, true);
        }

        // One event's delegate assigned to another of the same type: the second's list holds the
        // first's C++ handlers, which still run on the first event's registrations.
        public static void CopyUpdateToFixedUpdate() { ActionMain.OnFixedUpdate = ActionMain.OnUpdate; }
        public static void RaiseFixedUpdate() { ActionMain.OnFixedUpdate?.Invoke(0.02f); }

        // A handler of the logic's that throws ends a raise of the logic's, as a delegate does.
        public static string RaiseCatching(string msg)
        {
            try
            {
                SdkPFAction.OnSDKCallback?.Invoke(eSdkCBCode.CODE_Login_Win, msg);
                return "no throw";
            }
            catch (InvalidOperationException ex)
            {
                return ex.Message;
            }
        }
        public static void AddThrower() { SdkPFAction.OnSDKCallback += (code, msg) => { throw new InvalidOperationException("thrown on " + msg); }; }
    }
}
