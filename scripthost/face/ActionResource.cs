// Archive loading and the optional external archive set.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it. Each event
// is made on first use, so a logic pays only for the events it touches.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionResource
    {
        static Event<string> onAssetBundleComplete;
        static Event<float> onExternalDownLoadABProgress;
        static Event onExternalDownLoadABComplete;
        static Event onMd5LoadEnd;

        public static Event<string> OnAssetBundleComplete { get { return onAssetBundleComplete ?? (onAssetBundleComplete = new Event<string>("ActionResource.OnAssetBundleComplete", "s")); } set { Hubs.Keep(OnAssetBundleComplete, value); } }
        public static Event<float> OnExternalDownLoadABProgress { get { return onExternalDownLoadABProgress ?? (onExternalDownLoadABProgress = new Event<float>("ActionResource.OnExternalDownLoadABProgress", "f")); } set { Hubs.Keep(OnExternalDownLoadABProgress, value); } }
        public static Event OnExternalDownLoadABComplete { get { return onExternalDownLoadABComplete ?? (onExternalDownLoadABComplete = new Event("ActionResource.OnExternalDownLoadABComplete", "")); } set { Hubs.Keep(OnExternalDownLoadABComplete, value); } }
        public static Event OnMd5LoadEnd { get { return onMd5LoadEnd ?? (onMd5LoadEnd = new Event("ActionResource.OnMd5LoadEnd", "")); } set { Hubs.Keep(OnMd5LoadEnd, value); } }
    }
}
