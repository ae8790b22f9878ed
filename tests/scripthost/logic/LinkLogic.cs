// A logic that opens links: a test hands each one to Open, as a game would from a button.
using Engine;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial() { Log.Info("link logic: entry"); }

        public static void Open(string url) { Engine.Platform.OpenURL(url); }

        public static void OpenNull() { Engine.Platform.OpenURL(null); }
    }
}
