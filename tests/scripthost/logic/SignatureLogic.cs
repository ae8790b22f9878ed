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
        public static Action<Scene, SceneLoadMode> N() { return (scene, mode) => Say("n " + scene.name + " " + mode); }
        public static Action<int, object> IX() { return (a, o) => Say("ix " + a + " " + Describe(o)); }
        public static Action<Engine.Object[]> EA() { return a => Say("ea " + a.Length + " " + Describe(a[0]) + " " + Describe(a[1]) + " " + Describe(a[2])); }
        public static Func<GameObject> FO() { return () => GameObject.Find("B"); }
        public static Func<GameObject> FNull() { return () => null; }
        public static Func<int, int> WrongShape() { return a => a; }
        public static Func<string> WrongResult() { return () => "B"; }

        static string Describe(object o)
        {
            if (o == null) return "null";
            var gameObject = o as GameObject;
            if (gameObject != null) return "GameObject:" + gameObject.name;
            var component = o as Component;
            if (component != null) return component.GetType().Name + ":" + component.gameObject.name;
            return o.GetType().Name + ":" + o;
        }

        // The scene-loaded notification: a listener of the logic's on the engine's list.
        public static Action ListenToSceneLoads()
        {
            SceneManager.sceneLoaded.AddListener((scene, mode) =>
                Say("loaded " + scene.name + " " + mode + " active " + SceneManager.GetActiveScene().name));
            return null;
        }
        public static Action LoadMenu() { SceneManager.LoadScene("Menu"); return null; }
    }
}
