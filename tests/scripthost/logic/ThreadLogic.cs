// A logic that runs a thread of its own: it computes off the main thread and hands the result
// over; a hub call from that thread is refused.
using System;
using System.Threading;
using Downloader;
using Engine;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            int mainThread = Thread.CurrentThread.ManagedThreadId;
            var worker = new Thread(() =>
            {
                long sum = 0;
                for (int i = 1; i <= 1000; i++) sum += i;
                Log.Info("thread: computed off the main thread " + (Thread.CurrentThread.ManagedThreadId != mainThread));
                ActionMain.OnUpdate += dt => Log.Info("thread: must not be subscribed");
                MainThread.Post(() => Log.Info("thread: result " + sum + " on the main thread " + (Thread.CurrentThread.ManagedThreadId == mainThread)));
            });
            worker.Start();
            worker.Join();
        }
    
        // A post from a thread of its own whose work the main thread never runs (the runtime ends
        // first): its action, and what the action holds, must be let go then.
        static WeakReference held;

        public static void PostAndForget()
        {
            var worker = new Thread(() =>
            {
                var big = new byte[1 << 20];
                held = new WeakReference(big);
                MainThread.Post(() => Log.Info("thread: never " + big.Length));
            });
            worker.Start();
            worker.Join();
        }

        public static bool PostedActionIsGone()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            return held != null && !held.IsAlive;
        }

        // Posts from a thread of its own until told to stop, while the runtime ends.
        static volatile bool stopPosting;
        static Thread poster;
        static int posts;

        public static void StartPosting()
        {
            stopPosting = false;
            poster = new Thread(() =>
            {
                while (!stopPosting)
                {
                    MainThread.Post(() => { });
                    if ((++posts & 63) == 0) Thread.Yield();
                }
            });
            poster.Start();
        }

        public static int StopPosting()
        {
            stopPosting = true;
            poster.Join();
            return posts;
        }
    }
}
