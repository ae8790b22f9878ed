// MD5Diff: the MD5 manifest of the content archives (MD5Diff.json, ExternalMD5Diff.json), as the
// C++ Downloader::MD5Diff: {"AssetsBundleMD5List":[{"key":...,"value":...}, ...]}. Entries are in
// the order downloads and loading follow; an absent or null list reads as empty.
using System.Collections.Generic;

namespace Downloader
{
    public class MD5Diff
    {
        public List<AssetsBundleMD5> AssetsBundleMD5List = new List<AssetsBundleMD5>();
    }
}
