// Requests to the platform SDK and its callbacks.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it.
using System;

using Downloader;

namespace Platform.And
{
    public static class SdkPFAction
    {
        static readonly Event<eSdkHandleCode, string> onHandleSDK = new Event<eSdkHandleCode, string>("SdkPFAction.OnHandleSDK");
        static readonly Event<eSdkCBCode, string> onSDKCallback = new Event<eSdkCBCode, string>("SdkPFAction.OnSDKCallback");

        public static Event<eSdkHandleCode, string> OnHandleSDK { get { return onHandleSDK; } set { Hubs.Keep(onHandleSDK, value); } }
        public static Event<eSdkCBCode, string> OnSDKCallback { get { return onSDKCallback; } set { Hubs.Keep(onSDKCallback, value); } }
    }
}
