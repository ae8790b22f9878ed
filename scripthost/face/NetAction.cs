// Requests to the HTTP JSON client and its answers.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Platform.And;

namespace Downloader
{
    public static class NetAction
    {
        static Hub onGet;
        static Hub onPost;
        static Hub onResMessage;
        static Hub onResErrorMessage;

        public static Action<string> OnGet { get { return (Action<string>)Hubs.Of(ref onGet, "NetAction.OnGet", "s").Value; } set { Hubs.Of(ref onGet, "NetAction.OnGet", "s").Value = value; } }
        public static Action<string, string, string> OnPost { get { return (Action<string, string, string>)Hubs.Of(ref onPost, "NetAction.OnPost", "sss").Value; } set { Hubs.Of(ref onPost, "NetAction.OnPost", "sss").Value = value; } }
        public static Action<string, string> OnResMessage { get { return (Action<string, string>)Hubs.Of(ref onResMessage, "NetAction.OnResMessage", "ss").Value; } set { Hubs.Of(ref onResMessage, "NetAction.OnResMessage", "ss").Value = value; } }
        public static Action<string> OnResErrorMessage { get { return (Action<string>)Hubs.Of(ref onResErrorMessage, "NetAction.OnResErrorMessage", "s").Value; } set { Hubs.Of(ref onResErrorMessage, "NetAction.OnResErrorMessage", "s").Value = value; } }
    }
}
