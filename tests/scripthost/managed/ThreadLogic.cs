// A logic that runs a thread of its own: it computes off the main thread and hands the result
// over; a hub call from that thread is refused.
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
    }
}
