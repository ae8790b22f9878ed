// AssetsBundleMD5: one entry of the MD5 manifest, an archive name and its digest, as the C++
// Downloader::AssetsBundleMD5: {"key":"<archive name>","value":"<md5 digest>"}. A member that is
// absent or null leaves "" there.
namespace Downloader
{
    public class AssetsBundleMD5
    {
        public string key = "";    // archive name, case-sensitive, never trimmed
        public string value = "";  // its digest as text, compared for exact equality only
    }
}
