// Another build of the logic (same type and entry, new code): a load of it must run this code,
// not the code of an earlier image.
using Downloader;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            Engine.Log.Info("logic v2: entry");
            ActionMain.OnUpdate += dt => Engine.Log.Info("logic v2: tick");
        }
    }
}
