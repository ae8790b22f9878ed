// A logic whose entry subscribes, starts a routine and then throws: the attempt must leave
// nothing behind.
using System;
using System.Collections;
using Downloader;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            new Engine.GameObject("ThrowerUi");
            ActionMain.OnUpdate += dt => Engine.Log.Info("thrower: tick");
            TimerMgr.Run(Forever());
            throw new InvalidOperationException("entry failed on purpose");
        }

        static IEnumerator Forever() { while (true) yield return null; }
    }
}
