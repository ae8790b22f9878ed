// eGameStep: the steps of the boot's step machine, the same names and numbers as the C++
// Downloader::eGameStep, from None (before the boot starts) to GamingLoop (this logic runs the
// game). Each action step n starts one stage of the boot; n + 1 is where the boot waits while
// that stage works. Log lines and the host pass them by these names and values, so both are a
// fixed contract: never rename or renumber a step.
namespace Downloader
{
    public enum eGameStep
    {
        None = 0,
        CopyStreamFile = 1,
        CopyStreamFileWait = 2,
        GetServerConfig = 3,
        GetServerConfigWait = 4,
        CompareMd5Config = 5,
        CompareMd5ConfigWait = 6,
        DownLoadAssetBundle = 7,
        DownLoadAssetBundleWait = 8,
        LoadAssetBundle = 9,
        LoadAssetBundleWait = 10,
        AppDomainInital = 11,
        AppDomainInitalWait = 12,
        GamingLoop = 13,
    }
}
