// The engine's log: info and error lines, in the run log with the boot layer's own.
namespace Engine
{
    public static class Log
    {
        public static void Info(string text) { Downloader.Native.LogInfo(text ?? ""); }
        public static void Error(string text) { Downloader.Native.LogError(text ?? ""); }
    }
}
