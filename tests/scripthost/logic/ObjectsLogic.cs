// A logic that holds the boot layer's records, sends messages by name and makes web requests, as
// a game's logic is written: the test calls its methods and reads what they return and log.
using System;
using System.Collections;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public class Listener : ScriptComponent
    {
        public void Ping() { Log.Info("logic: Listener.Ping"); }
        void Echo(string value) { Log.Info("logic: Listener.Echo [" + (value ?? "null") + "]"); }
        protected virtual void Hit() { Log.Info("logic: Listener.Hit"); }
        public void Level(int level) { Log.Info("logic: Level must not be reached " + level); }
        public void Throw() { throw new InvalidOperationException("thrown by Listener.Throw"); }
    }

    // An override answers once, for its base too.
    public sealed class LoudListener : Listener
    {
        protected override void Hit() { Log.Info("logic: LoudListener.Hit"); }
    }

    public static class LogicMain
    {
        public static void LoginMainInitial() { }

        static AssetBundleServer held;
        static SdkLoginInfo heldLogin;

        static string Text(string value) { return value ?? "null"; }

        // Two reads of the remote configuration, and writes into the first.
        public static string WriteTheConfiguration()
        {
            Path path = AssetBundleMgr.Instance.PathConfig;
            AssetBundleServer first = path.RemoteAssetBundleConfig;
            if (first == null) return "no configuration";
            AssetBundleServer second = path.RemoteAssetBundleConfig;
            first.version = "8";
            first.lottery = "\u62BD\u5956";
            first.extend = null;
            held = first;
            return "same " + ReferenceEquals(first, second) + " serverUrl " + Text(second.serverUrl) +
                   " version " + Text(second.version) + " extend " + Text(second.extend);
        }

        // What the held configuration reads now.
        public static string ReadTheHeldConfiguration()
        {
            if (held == null) return "nothing held";
            return "version " + Text(held.version) + " resurl " + Text(held.resurl) + " same " +
                   ReferenceEquals(held, AssetBundleMgr.Instance.PathConfig.RemoteAssetBundleConfig);
        }

        public static string WriteTheHeldConfiguration() { return Json.WriteRecord(held); }

        // A record the logic makes is its own: the boot layer's keeps its values.
        public static string MakeAConfiguration()
        {
            var own = new AssetBundleServer { version = "own" };
            AssetBundleServer read = Json.ReadRecord<AssetBundleServer>("{\"resurl\":\"r\"}");
            return own.version + " " + Text(read.resurl) + " " + Text(read.version) + " boot " +
                   Text(AssetBundleMgr.Instance.PathConfig.RemoteAssetBundleConfig.version);
        }

        public static string ReadTheLogin()
        {
            SDKMgr sdk = SDKMgr.Instance;
            if (sdk == null) return heldLogin == null ? "no sdk" : "no sdk; held uid " + Text(heldLogin.uid);
            SdkLoginInfo first = sdk.GetSkdLoginInfo;
            if (first == null) return "no login";
            bool same = ReferenceEquals(first, sdk.GetSkdLoginInfo) && (heldLogin == null || ReferenceEquals(first, heldLogin));
            heldLogin = first;
            return "same " + same + " uid " + Text(first.uid) + " nickName " + Text(first.nickName);
        }

        public static void WriteTheLogin(string nickName)
        {
            heldLogin.nickName = nickName;
            heldLogin.serverArea = "s1";
        }

        public static void AddListeners(string objectName)
        {
            GameObject target = GameObject.Find(objectName);
            target.AddComponent<Listener>();
            target.AddComponent<LoudListener>();
        }

        public static void Send(string objectName, string method, string value)
        {
            GameObject target = GameObject.Find(objectName);
            if (value == null) target.SendMessage(method);
            else target.SendMessage(method, value);
        }

        static WebRequest polled;

        static WebRequest Request(string method, string url)
        {
            if (method == "GET") return WebRequest.Get(url);
            WebRequest request = WebRequest.Post(url, "{\"n\":\"\u00E9\"}", "application/json");
            request.SetHeader("X-Token", "t-1");
            return request;
        }

        static string Outcome(WebRequest request)
        {
            return "status " + request.status + " text [" + request.text + "] bytes " + request.bytes.Length +
                   " error " + (request.error == null ? "null" : "set");
        }

        // In a routine: one line when it is done.
        public static void Fetch(string method, string url)
        {
            TimerMgr.Run(FetchRoutine(Request(method, url)));
        }

        static IEnumerator FetchRoutine(WebRequest request)
        {
            Log.Info("logic: web sending " + request.url);
            yield return request.Send();
            Log.Info("logic: web done " + request.isDone + " " + Outcome(request));
            if (request.error != null) Log.Info("logic: web error " + request.error);
        }

        // Without a routine: sent now, polled by the test.
        public static void StartPolled(string url) { polled = Request("GET", url).Send(); }

        public static void HearPolled()
        {
            polled.completed += r => Log.Info("logic: completed " + r.isDone + " " + r.status);
            polled.completed += r => { throw new InvalidOperationException("thrown by a completed handler"); };
        }

        // A handler added once the request is done runs at once.
        public static void HearPolledLate() { polled.completed += r => Log.Info("logic: completed late " + r.status); }
        public static string Poll() { return polled.isDone ? Outcome(polled) : "pending"; }
        public static void AbortPolled() { polled.Abort(); }

        // A header that would smuggle in another is refused before anything is sent.
        public static string SendAnUnsafeHeader(string url)
        {
            WebRequest request = WebRequest.Get(url);
            request.SetHeader("X-Bad", "a\r\nHost: elsewhere");
            request.Send();
            string late;
            try { request.SetHeader("X-Late", "1"); late = "accepted"; }
            catch (InvalidOperationException) { late = "refused"; }
            return "done " + request.isDone + " status " + request.status + " error " + Text(request.error) + " late header " + late;
        }

        // A routine waiting on a request that is aborted goes on.
        public static void FetchAndAbort(string url)
        {
            WebRequest request = WebRequest.Get(url);
            TimerMgr.Run(FetchRoutine(request));
            TimerMgr.SetTimeout(() => request.Abort(), 0.1f);
        }
    }
}
