// The engine's clock as the logic reads it: game time (scaled, advancing per frame), the
// frame's delta, the frame count and real time since start.
namespace Engine
{
    public static class Time
    {
        public static float deltaTime { get { return (float)Downloader.Native.TimeValue(0); } }
        public static float time { get { return (float)Downloader.Native.TimeValue(1); } }
        public static float unscaledDeltaTime { get { return (float)Downloader.Native.TimeValue(2); } }
        public static float realtimeSinceStartup { get { return (float)Downloader.Native.TimeValue(3); } }
        public static int frameCount { get { return (int)Downloader.Native.TimeValue(4); } }
        public static float fixedDeltaTime { get { return (float)Downloader.Native.TimeValue(5); } }
        public static float timeScale { get { return (float)Downloader.Native.TimeValue(6); } }
    }
}
