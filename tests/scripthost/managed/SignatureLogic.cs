// Handlers of every payload the boot layer can hand to the logic, each logging what it got; the
// host's test takes them as delegates and calls them from C++.
using System;
using System.Collections.Generic;
using System.IO;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial() { }

        static void Say(string text) { Log.Info("sig: " + text); }

        public static Action<int> I() { return a => Say("i " + a); }
        public static Action<int, MemoryStream> IZ() { return (a, s) => Say("iz " + a + " " + s.Length + " " + s.ReadByte()); }
        public static Action<GameObject> O() { return o => Say("o " + o.name); }
        public static Action<bool> B() { return a => Say("b " + a); }
        public static Action<GameObject[]> OA() { return a => Say("oa " + a.Length + " " + a[1].name); }
        public static Action<Sprite[]> SA() { return a => Say("sa " + a.Length + " " + a[0].name + " " + a[0].width); }
        public static Action<PointerEventData> P() { return p => Say("p " + p.position + " " + p.button + " " + p.clickCount); }
        public static Action<float> F() { return a => Say("f " + a.ToString("0.00")); }
        public static Action<Dictionary<string, string>> M() { return m => Say("m " + m.Count + " " + m["k"]); }
        public static Action<string> S() { return a => Say("s " + a); }
        public static Action<string, string> SS() { return (a, b) => Say("ss " + a + b); }
        public static Action<int, byte[]> IY() { return (a, y) => Say("iy " + a + " " + y.Length + " " + y[2]); }
        public static Action<int, int, float> IIF() { return (a, b, c) => Say("iif " + a + b + " " + c.ToString("0.0")); }
        public static Action<int, int> II() { return (a, b) => Say("ii " + a + b); }
        public static Action<int, int, int> III() { return (a, b, c) => Say("iii " + a + b + c); }
        public static Action<float, float> FF() { return (a, b) => Say("ff " + (a + b).ToString("0.0")); }
        public static Action<long, float> LF() { return (a, b) => Say("lf " + a + " " + b.ToString("0.0")); }
        public static Action<Vector3> W() { return v => Say("w " + v); }
        public static Action<eSdkCBCode, string> CS() { return (c, m) => Say("cs " + c + " " + m); }
        public static Action<VideoPlayer> V() { return p => Say("v " + (p != null) + " " + p.gameObject.name); }
        public static Action<bool, string> BS() { return (a, b) => Say("bs " + a + " " + b); }
        public static Action<Vector2> VV() { return v => Say("vv " + v); }
        public static Func<int, int> WrongShape() { return a => a; }
    }
}
