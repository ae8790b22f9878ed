// The engine's clock as the logic reads it: game time (scaled, advancing per frame), the
// frame's delta, the frame count and real time since start.
namespace Engine
{
    public static class Time
    {
        public static float deltaTime { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.DeltaTime); } }
        public static float time { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.GameTime); } }
        public static float unscaledDeltaTime { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.UnscaledDeltaTime); } }
        public static float realtimeSinceStartup { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.RealtimeSinceStartup); } }
        public static int frameCount { get { return (int)Downloader.Native.TimeValue(Downloader.TimeValueKind.FrameCount); } }
        public static float fixedDeltaTime { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.FixedDeltaTime); } }
        public static float timeScale { get { return (float)Downloader.Native.TimeValue(Downloader.TimeValueKind.TimeScale); } }
    }
}
