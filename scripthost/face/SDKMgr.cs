// The SDK dispatcher as the logic reads it: the boot layer's SDKMgr, its state read at each call
// (login, the login record, permissions, notifications, calendar, channel id, guest identity).
//
//   if (SDKMgr.Instance != null && SDKMgr.Instance.GetIsSdkLogin)
//       Log.Info("hello " + SDKMgr.Instance.GetSkdLoginInfo.nickName);
using Downloader;
using Engine;
using Platform.And;

public sealed class SDKMgr
{
    static readonly SDKMgr face = new SDKMgr();
    SDKMgr() { }

    // The dispatcher, or null while the boot layer has none.
    public static SDKMgr Instance { get { return Native.SdkAlive() ? face : null; } }

    public bool GetIsSdkLogin { get { return Native.SdkFlag(SdkFlagKind.IsSdkLogin); } }
    public bool GetIsHaveNotifyEnabled { get { return Native.SdkFlag(SdkFlagKind.IsHaveNotifyEnabled); } }
    public bool GetIsHaveCalendar { get { return Native.SdkFlag(SdkFlagKind.IsHaveCalendar); } }
    public bool GetIsHavePermissions { get { return Native.SdkFlag(SdkFlagKind.IsHavePermissions); } }
    public string GetTtChannelId { get { return Native.SdkText(SdkTextKind.TtChannelId); } }
    // Null until the loading screen has handed one over.
    public string GetGuestFid { get { return Native.SdkText(SdkTextKind.GuestFid); } }

    // Null until the first login success; a record with every field null after a logout. The
    // dispatcher's own record, the same object at every read: what the logic writes into it the
    // dispatcher reads (the tracking records carry it). After a new login or a logout the same
    // object reads the dispatcher's new record.
    public SdkLoginInfo GetSkdLoginInfo
    {
        get
        {
            if (!Native.RecordHas(RecordKind.SdkLogin)) return null;
            return login ?? (login = new SdkLoginInfo(RecordFields.Boot(RecordKind.SdkLogin)));
        }
    }

    SdkLoginInfo login;
}
