// Requests to the HTTP JSON client and its answers.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it.
using System;

using Platform.And;

namespace Downloader
{
    public static class NetAction
    {
        static readonly Event<string> onGet = new Event<string>("NetAction.OnGet");
        static readonly Event<string, string, string> onPost = new Event<string, string, string>("NetAction.OnPost");
        static readonly Event<string, string> onResMessage = new Event<string, string>("NetAction.OnResMessage");
        static readonly Event<string> onResErrorMessage = new Event<string>("NetAction.OnResErrorMessage");

        public static Event<string> OnGet { get { return onGet; } set { Hubs.Keep(onGet, value); } }
        public static Event<string, string, string> OnPost { get { return onPost; } set { Hubs.Keep(onPost, value); } }
        public static Event<string, string> OnResMessage { get { return onResMessage; } set { Hubs.Keep(onResMessage, value); } }
        public static Event<string> OnResErrorMessage { get { return onResErrorMessage; } set { Hubs.Keep(onResErrorMessage, value); } }
    }
}
