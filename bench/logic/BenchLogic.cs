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

namespace Logic
{
    // JSON from the logic: a document of about the asked size, as manifests and server replies
    // look (records with strings, integers, decimals, booleans, nulls, a nested array and some
    // text beyond ASCII), parsed and written again and again.
    public static class JsonBench
    {
        static string _text;
        static Engine.Json.Value _tree;

        public static int Prepare(int bytes)
        {
            System.Text.StringBuilder text = new System.Text.StringBuilder("{\"version\":\"1.0.3\",\"AssetsBundleMD5List\":[");
            for (int i = 0; text.Length < bytes - 2; ++i)
            {
                if (i > 0) text.Append(',');
                text.Append("{\"key\":\"ui/atlas_").Append(i.ToString("D5")).Append(".ab\",\"value\":\"0123456789abcdef0123456789ABCDEF\",")
                    .Append("\"size\":").Append(1048576 + i * 7919).Append(",\"ratio\":0.").Append(i % 1000).Append("25,")
                    .Append("\"name\":\"d\\u00e9cor \u540d\u5b57 ").Append(i).Append("\",\"tags\":[\"a\",\"b\",").Append(i % 3 == 0 ? "true" : "null").Append("]}");
            }
            text.Append("]}");
            _text = text.ToString();
            _tree = Engine.Json.Parse(_text);
            return _text.Length;
        }

        public static int Parse() { return Engine.Json.Parse(_text).Count; }
        public static int Write() { return Engine.Json.Write(_tree).Length; }
    }
}
