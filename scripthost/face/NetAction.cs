// Requests to the HTTP JSON client and its answers.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it. Each event
// is made on first use, so a logic pays only for the events it touches.
using System;

using Platform.And;

namespace Downloader
{
    public static class NetAction
    {
        static Event<string> onGet;
        static Event<string, string, string> onPost;
        static Event<string, string> onResMessage;
        static Event<string> onResErrorMessage;

        public static Event<string> OnGet { get { return onGet ?? (onGet = new Event<string>("NetAction.OnGet", "s")); } set { Hubs.Keep(OnGet, value); } }
        public static Event<string, string, string> OnPost { get { return onPost ?? (onPost = new Event<string, string, string>("NetAction.OnPost", "sss")); } set { Hubs.Keep(OnPost, value); } }
        public static Event<string, string> OnResMessage { get { return onResMessage ?? (onResMessage = new Event<string, string>("NetAction.OnResMessage", "ss")); } set { Hubs.Keep(OnResMessage, value); } }
        public static Event<string> OnResErrorMessage { get { return onResErrorMessage ?? (onResErrorMessage = new Event<string>("NetAction.OnResErrorMessage", "s")); } set { Hubs.Keep(OnResErrorMessage, value); } }
    }
}
