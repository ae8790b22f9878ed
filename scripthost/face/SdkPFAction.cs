// Requests to the platform SDK and its callbacks.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it. Each event
// is made on first use, so a logic pays only for the events it touches.
using System;

using Downloader;

namespace Platform.And
{
    public static class SdkPFAction
    {
        static Event<eSdkHandleCode, string> onHandleSDK;
        static Event<eSdkCBCode, string> onSDKCallback;

        public static Event<eSdkHandleCode, string> OnHandleSDK { get { return onHandleSDK ?? (onHandleSDK = new Event<eSdkHandleCode, string>("SdkPFAction.OnHandleSDK", "hs")); } set { Hubs.Keep(OnHandleSDK, value); } }
        public static Event<eSdkCBCode, string> OnSDKCallback { get { return onSDKCallback ?? (onSDKCallback = new Event<eSdkCBCode, string>("SdkPFAction.OnSDKCallback", "cs")); } set { Hubs.Keep(OnSDKCallback, value); } }
    }
}
