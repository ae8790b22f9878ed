// Requests to the platform SDK and its callbacks.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Downloader;

namespace Platform.And
{
    public static class SdkPFAction
    {
        static Hub onHandleSDK;
        static Hub onSDKCallback;

        public static Action<eSdkHandleCode, string> OnHandleSDK { get { return (Action<eSdkHandleCode, string>)Hubs.Of(ref onHandleSDK, "SdkPFAction.OnHandleSDK", "hs").Value; } set { Hubs.Of(ref onHandleSDK, "SdkPFAction.OnHandleSDK", "hs").Value = value; } }
        public static Action<eSdkCBCode, string> OnSDKCallback { get { return (Action<eSdkCBCode, string>)Hubs.Of(ref onSDKCallback, "SdkPFAction.OnSDKCallback", "cs").Value; } set { Hubs.Of(ref onSDKCallback, "SdkPFAction.OnSDKCallback", "cs").Value = value; } }
    }
}
