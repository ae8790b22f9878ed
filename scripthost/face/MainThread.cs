// The logic may run threads of its own (System.Threading); the boot layer runs on the main
// thread only. A thread hands its results over with Post; every other call of the face from a
// thread of its own does nothing and writes one error line. The log may be written from any
// thread.
//
//   new Thread(() => { var data = Compute(); MainThread.Post(() => Show(data)); }).Start();
namespace Engine
{
    public static class MainThread
    {
        // Runs `action` on the main thread in the next frame (if the logic still runs then).
        public static void Post(System.Action action)
        {
            if (action == null) throw new System.ArgumentNullException("action");
            Downloader.Native.MainThreadPost(action);
        }
    }
}
