// AssetBundleServer: the server configuration record (ServerConfig.json), the same members in the
// same order as the C++ Downloader::AssetBundleServer. Every member is a JSON string; an absent or
// null member leaves its field null (written as null), which joins into URLs as empty text.
// Path.RemoteAssetBundleConfig is the boot layer's own record (writes reach the boot layer); one
// the logic makes with `new` or reads from JSON is its own.
namespace Downloader
{
    public class AssetBundleServer
    {
        readonly RecordFields fields;

        public AssetBundleServer() { fields = RecordFields.Own(); }
        internal AssetBundleServer(RecordFields fields) { this.fields = fields; }

        // resource version: the URL segment after resurl
        public string version { get { return fields.Get("version"); } set { fields.Set("version", value); } }
        // content base URL, no trailing slash
        public string resurl { get { return fields.Get("resurl"); } set { fields.Set("resurl", value); } }
        public string config { get { return fields.Get("config"); } set { fields.Set("config", value); } }
        // game server API base, with its trailing slash
        public string serverUrl { get { return fields.Get("serverUrl"); } set { fields.Set("serverUrl", value); } }
        public string productId { get { return fields.Get("productId"); } set { fields.Set("productId", value); } }
        public string packageNames { get { return fields.Get("packageNames"); } set { fields.Set("packageNames", value); } }
        public string homePage { get { return fields.Get("homePage"); } set { fields.Set("homePage", value); } }
        public string lottery { get { return fields.Get("lottery"); } set { fields.Set("lottery", value); } }
        public string personalCore { get { return fields.Get("personalCore"); } set { fields.Set("personalCore", value); } }
        // comma-separated package builds that must update
        public string updateList { get { return fields.Get("updateList"); } set { fields.Set("updateList", value); } }
        // base URL of new packages
        public string updateUrl { get { return fields.Get("updateUrl"); } set { fields.Set("updateUrl", value); } }
        // text of the forced-update dialog
        public string updateExplain { get { return fields.Get("updateExplain"); } set { fields.Set("updateExplain", value); } }
        public string extend { get { return fields.Get("extend"); } set { fields.Set("extend", value); } }
    }
}
