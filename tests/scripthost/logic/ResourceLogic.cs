// A logic that reads the boot layer's resources: the remote configuration, objects of its own
// archive by type, a clone of a template and the external set's manifest.
using Downloader;
using Engine;

namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            AssetBundleServer server = AssetBundleMgr.Instance.PathConfig.RemoteAssetBundleConfig;
            Log.Info("resources: server " + server.version + " " + server.productId + " " + server.serverUrl);
            SingleAssetBundleLoader dll = AssetBundleMgr.Instance.ABLoader.GetSingleAssetBundleLoaderByName("dll");
            TextAsset strings = dll.LoadAssetBundleObj<TextAsset>("strings");
            Log.Info("resources: strings [" + strings.text + "] " + strings.bytes.Length + " bytes");
            Sprite icon = AssetBundleMgr.Instance.GetSprite("dll", "icon");
            Log.Info("resources: icon " + icon.width + "x" + icon.height);
            Log.Info("resources: no such sprite " + (dll.LoadAssetBundleObj<Sprite>("strings") == null));
            GameObject panel = AssetBundleMgr.Instance.GetInstanceGo("dll", "Panel");
            Log.Info("resources: clone " + panel.name + " with " + panel.FindChild("Title").name + " active " + panel.FindChild("Title").activeSelf);
            GameObject second = dll.LoadAssetBundleObj<SceneTemplate>("Panel").Instantiate();
            Log.Info("resources: another clone " + (second != panel));
            MD5Diff external = ExternalAssetBundleDownLoader.Instance.GetExternalRemoteMd5DiffConfig();
            Log.Info("resources: external entries " + external.AssetsBundleMD5List.Count);
            SDKMgr sdk = SDKMgr.Instance;
            Platform.And.SdkLoginInfo login = sdk.GetSkdLoginInfo;
            Log.Info("resources: sdk " + sdk.GetIsSdkLogin + " " + login.uid + " " + login.nickName + " token of " + login.accessToken.Length +
                     " serverArea null " + (login.serverArea == null) + " notify " + sdk.GetIsHaveNotifyEnabled + " channel " + sdk.GetTtChannelId +
                     " guest null " + (sdk.GetGuestFid == null) + " calendar " + sdk.GetIsHaveCalendar + " permissions " + sdk.GetIsHavePermissions);
            Preferences.SetString("logic.name", "caf\u00e9");
            Preferences.SetInt("logic.runs", Preferences.GetInt("logic.runs") + 1);
            Log.Info("resources: preferences " + Preferences.GetString("logic.name") + " " + Preferences.GetInt("logic.runs") + " " + Preferences.HasKey("nothing"));
        }
    }
}
