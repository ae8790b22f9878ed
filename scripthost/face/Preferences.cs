// The engine's key-value preference store (in W, durable on every write), for the logic.
namespace Engine
{
    public static class Preferences
    {
        public static int GetInt(string key, int defaultValue = 0) { return Downloader.Native.PrefGetInt(key ?? "", defaultValue); }
        public static float GetFloat(string key, float defaultValue = 0f) { return Downloader.Native.PrefGetFloat(key ?? "", defaultValue); }
        public static string GetString(string key, string defaultValue = "") { return Downloader.Native.PrefGetString(key ?? "", defaultValue ?? ""); }
        public static bool HasKey(string key) { return Downloader.Native.PrefHasKey(key ?? ""); }
        public static void SetInt(string key, int value) { Downloader.Native.PrefSetInt(key ?? "", value); }
        public static void SetFloat(string key, float value) { Downloader.Native.PrefSetFloat(key ?? "", value); }
        public static void SetString(string key, string value) { Downloader.Native.PrefSetString(key ?? "", value ?? ""); }
        public static void DeleteKey(string key) { Downloader.Native.PrefDeleteKey(key ?? ""); }
    }
}
