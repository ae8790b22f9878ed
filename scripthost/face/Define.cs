// Define: build-time constants of this package, the same as the C++ Downloader::Define.
// VersionUpdateAnd identifies the Android package's version; the boot compares it, as a whole
// string, with each entry of the remote updateList to decide on a forced update.
namespace Downloader
{
    public static class Define
    {
        // Read-only rather than const: logic compiled against this assembly reads the value of
        // the package it runs in, not the one it was compiled with.
        public static readonly string VersionUpdateAnd = "3";
    }
}
