// The engine's platform services for the logic: opening a link with the system's handler. The
// logic writes Engine.Platform in full, as a bare "Platform" names the SDK's namespace
// Platform.And.
namespace Engine
{
    public static class Platform
    {
        // Hands `url` to the system's link handler when it is an http, https, mailto, tel, sms or
        // market link (or of a scheme the run adds); any other URL (file, content, javascript,
        // data, intent, an unknown scheme, a control character) is one error line naming its
        // scheme and what to do. A link that does not open never stops the game.
        public static void OpenURL(string url) { Downloader.Native.PlatformOpenLink(url ?? ""); }
    }
}
