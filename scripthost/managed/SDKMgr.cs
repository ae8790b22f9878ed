// The SDK dispatcher's state as the logic reads it. Until the platform SDK bridge runs in this
// build it answers as a client that is not logged in: no login record, no permissions.
using Platform.And;

public sealed class SDKMgr
{
    static readonly SDKMgr instance = new SDKMgr();
    SDKMgr() { }

    public static SDKMgr Instance { get { return instance; } }

    public bool GetIsSdkLogin { get { return false; } }
    public string GetTtChannelId { get { return null; } }
    public bool GetIsHaveNotifyEnabled { get { return false; } }
    public bool GetIsHaveCalendar { get { return false; } }
    public bool GetIsHavePermissions { get { return false; } }
    public SdkLoginInfo GetSkdLoginInfo { get { return null; } }
    public string GetGuestFid { get { return null; } }
}
