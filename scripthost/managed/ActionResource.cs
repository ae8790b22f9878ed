// Archive loading and the optional external archive set.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionResource
    {
        static readonly Event<string> onAssetBundleComplete = new Event<string>("ActionResource.OnAssetBundleComplete");
        static readonly Event<float> onExternalDownLoadABProgress = new Event<float>("ActionResource.OnExternalDownLoadABProgress");
        static readonly Event onExternalDownLoadABComplete = new Event("ActionResource.OnExternalDownLoadABComplete");
        static readonly Event onMd5LoadEnd = new Event("ActionResource.OnMd5LoadEnd");

        public static Event<string> OnAssetBundleComplete { get { return onAssetBundleComplete; } set { Hubs.Keep(onAssetBundleComplete, value); } }
        public static Event<float> OnExternalDownLoadABProgress { get { return onExternalDownLoadABProgress; } set { Hubs.Keep(onExternalDownLoadABProgress, value); } }
        public static Event OnExternalDownLoadABComplete { get { return onExternalDownLoadABComplete; } set { Hubs.Keep(onExternalDownLoadABComplete, value); } }
        public static Event OnMd5LoadEnd { get { return onMd5LoadEnd; } set { Hubs.Keep(onMd5LoadEnd, value); } }
    }
}
