// AssetBundleServer: the server configuration record (ServerConfig.json), the same members in the
// same order as the C++ Downloader::AssetBundleServer. Every member is a JSON string; an absent or
// null member leaves its field null (written as null), which joins into URLs as empty text.
namespace Downloader
{
    public class AssetBundleServer
    {
        public string version;        // resource version: the URL segment after resurl
        public string resurl;         // content base URL, no trailing slash
        public string config;
        public string serverUrl;      // game server API base, with its trailing slash
        public string productId;
        public string packageNames;
        public string homePage;
        public string lottery;
        public string personalCore;
        public string updateList;     // comma-separated package builds that must update
        public string updateUrl;      // base URL of new packages
        public string updateExplain;  // text of the forced-update dialog
        public string extend;
    }
}
