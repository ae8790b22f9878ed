// The optional external archive set, for the logic: it starts its background download and reads
// its remote manifest. Progress and completion come through ActionResource.
namespace Downloader
{
    public sealed class ExternalAssetBundleDownLoader
    {
        static readonly ExternalAssetBundleDownLoader instance = new ExternalAssetBundleDownLoader();
        ExternalAssetBundleDownLoader() { }

        public static ExternalAssetBundleDownLoader Instance { get { return instance; } }

        public void DownLoadAllExternalAB() { Native.ResDownLoadAllExternalAB(); }

        // The external set's remote manifest (a copy), or null when it has not been read.
        public MD5Diff GetExternalRemoteMd5DiffConfig()
        {
            string json = Native.ResText(ResTextKind.ExternalRemoteMd5DiffConfig);
            return string.IsNullOrEmpty(json) ? null : Engine.Json.ReadRecord<MD5Diff>(json);
        }
    }
}
