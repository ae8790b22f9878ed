// Archive loading and the optional external archive set.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionResource
    {
        static Hub onAssetBundleComplete;
        static Hub onExternalDownLoadABProgress;
        static Hub onExternalDownLoadABComplete;
        static Hub onMd5LoadEnd;

        public static Action<string> OnAssetBundleComplete { get { return (Action<string>)Hubs.Of(ref onAssetBundleComplete, "ActionResource.OnAssetBundleComplete", "s").Value; } set { Hubs.Of(ref onAssetBundleComplete, "ActionResource.OnAssetBundleComplete", "s").Value = value; } }
        public static Action<float> OnExternalDownLoadABProgress { get { return (Action<float>)Hubs.Of(ref onExternalDownLoadABProgress, "ActionResource.OnExternalDownLoadABProgress", "f").Value; } set { Hubs.Of(ref onExternalDownLoadABProgress, "ActionResource.OnExternalDownLoadABProgress", "f").Value = value; } }
        public static Action OnExternalDownLoadABComplete { get { return (Action)Hubs.Of(ref onExternalDownLoadABComplete, "ActionResource.OnExternalDownLoadABComplete", "").Value; } set { Hubs.Of(ref onExternalDownLoadABComplete, "ActionResource.OnExternalDownLoadABComplete", "").Value = value; } }
        public static Action OnMd5LoadEnd { get { return (Action)Hubs.Of(ref onMd5LoadEnd, "ActionResource.OnMd5LoadEnd", "").Value; } set { Hubs.Of(ref onMd5LoadEnd, "ActionResource.OnMd5LoadEnd", "").Value = value; } }
    }
}
