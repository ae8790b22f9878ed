// A failing entry, as a logic with a fault would have it: it subscribes and starts a routine,
// then throws. Repeated, it must leave nothing behind.
using System;
using System.Collections;
using Downloader;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            ActionMain.OnUpdate += dt => { };
            TimerMgr.Run(Forever());
            throw new InvalidOperationException("entry failed on purpose");
        }

        static IEnumerator Forever() { while (true) yield return null; }
    }
}
