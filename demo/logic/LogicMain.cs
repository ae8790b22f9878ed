// The sample game logic: what a studio's Logic.dll does with the boot layer, in small. Its entry
// subscribes to the hubs, clones its heads-up display from an archive and attaches a component
// of its own, starts a routine and a timer on the engine's clock, asks the game server for a
// guest identity and, once that answer is in, tells the loading screen so (OnNetDataGetOver).
// Everything it does shows in the run log ("Logic: ...").
//
// Built by the build against the managed face (Hotboot.dll), published as the text asset "Logic"
// of the archive "dll". The build makes a second edition with RELEASE_V2 defined, as a changed
// logic of a later release.
using System.Collections;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
#if RELEASE_V2
        public const string Edition = "v2";
#else
        public const string Edition = "v1";
#endif
        static int frames;
        static float sinceReport;
        static string identityUrl;

        public static void LoginMainInitial()
        {
            Log.Info("Logic: LoginMainInitial, sample logic " + Edition);
            ActionMain.OnUpdate += OnUpdate;
            ActionMain.OnApplicationQuit += OnQuit;
            SdkPFAction.OnSDKCallback += OnSdkCallback;
            NetAction.OnResMessage += OnResMessage;
            NetAction.OnResErrorMessage += OnResErrorMessage;
            ActionResource.OnExternalDownLoadABComplete += () => Log.Info("Logic: the external archive set is up to date");
            ActionMain.OnLoadingOver += () => Log.Info("Logic: the loading screen is done; the game's own screen takes over");

            TextAsset welcome = AssetBundleMgr.Instance.ABLoader.GetSingleAssetBundleLoaderByName("ui")
                .LoadAssetBundleObj<TextAsset>("welcome");
            Log.Info("Logic: the archive ui says: " + welcome.text.Trim().Replace("\n", " / "));
            Sprite background = AssetBundleMgr.Instance.GetSprite("ui", "loading_bg");
            Log.Info("Logic: sprite loading_bg is " + background.width + "x" + background.height);
            GameObject hud = AssetBundleMgr.Instance.GetInstanceGo("ui", "hud");
            hud.AddComponent<HudComponent>();

            TimerMgr.Run(LoadGameData());
            TimerMgr.SetTimeout(() => Log.Info("Logic: a timer set in the entry fired after 1 s of game time"), 1f);
            ActionAudio.OnPlaySoundBundle.Invoke("audio", "welcome", 1, 1f, false);
            ReportSdk();
            // A question for the platform SDK; its answer comes on OnSDKCallback.
            SdkPFAction.OnHandleSDK.Invoke(eSdkHandleCode.CODE_GetTTChannel, "");
        }

        // Once a second of game time: how many frames the logic has seen.
        static void OnUpdate(float deltaTime)
        {
            frames++;
            sinceReport += deltaTime;
            if (sinceReport < 1f) return;
            Log.Info("Logic: per-frame handler, " + frames + " frames so far");
            sinceReport = 0;
        }

        static void OnQuit() { Log.Info("Logic: the application quits after " + frames + " frames"); }

        static void OnSdkCallback(eSdkCBCode code, string msg)
        {
            // A login's message is the login record with its access token: never into a log.
            Log.Info("Logic: SDK callback " + code + " " + (code == eSdkCBCode.CODE_Login_Win ? "(the login record)" : msg));
            if (code == eSdkCBCode.CODE_Login_Win || code == eSdkCBCode.CODE_IS_Notify_Enabled) ReportSdk();
        }

        // What the dispatcher knows of the player: the login record and the notification flag.
        static void ReportSdk()
        {
            SDKMgr sdk = SDKMgr.Instance;
            if (sdk == null)
            {
                Log.Info("Logic: no SDK dispatcher in this run");
                return;
            }
            SdkLoginInfo login = sdk.GetSkdLoginInfo;
            Log.Info("Logic: SDK " + (sdk.GetIsSdkLogin && login != null ? "logged in as " + login.nickName + " (uid " + login.uid + ")" : "not logged in") +
                     ", notifications " + (sdk.GetIsHaveNotifyEnabled ? "on" : "off") + ", channel \"" + sdk.GetTtChannelId + "\"");
        }

        static void OnResMessage(string url, string text)
        {
            if (url != identityUrl) return;
            Log.Info("Logic: the game server answered " + text);
            Log.Info("Logic: game data ready; raising OnNetDataGetOver");
            ActionMain.OnNetDataGetOver.Invoke();
            // What the game needs later comes down in the background.
            ExternalAssetBundleDownLoader.Instance.DownLoadAllExternalAB();
        }

        static void OnResErrorMessage(string url) { Log.Error("Logic: request failed: " + url); }

        // The game's start-up work, spread over frames as a game does it.
        static IEnumerator LoadGameData()
        {
            Log.Info("Logic: routine started in frame " + Time.frameCount);
            yield return null;
            Log.Info("Logic: routine resumed in the next frame, " + Time.frameCount);
            yield return new WaitSeconds(0.5f);
            AssetBundleServer server = AssetBundleMgr.Instance.PathConfig.RemoteAssetBundleConfig;
            // The demo's configuration names no game server; the content server answers for it.
            string api = string.IsNullOrEmpty(server.serverUrl) ? server.resurl + "/" : server.serverUrl;
            identityUrl = api + "user/generate_fid";
            var header = new PostHeaderData { version = server.version, appid = server.productId ?? "" };
            Log.Info("Logic: asking " + identityUrl + " for a guest identity");
            NetAction.OnPost.Invoke(identityUrl, "{}", Json.WriteRecord(header));
        }
    }

    // A component of the logic on its cloned heads-up display.
    public sealed class HudComponent : ScriptComponent
    {
        float shown;
        int score;
        protected override void Awake() { Log.Info("Logic: HudComponent added to " + gameObject.name); }
        protected override void Start()
        {
            Text scoreText = gameObject.FindChild("Score").GetComponent<Text>();
            Button start = gameObject.FindChild("Start").GetComponent<Button>();
            start.onClick.AddListener(() =>
            {
                score++;
                scoreText.text = score.ToString();
                Log.Info("Logic: the Start button was clicked; the score text now reads " + scoreText.text);
            });
            Log.Info("Logic: HudComponent starts; bound the Start button of its template");
            // No player presses it on the desktop yet: the logic presses it once, as a player would.
            TimerMgr.SetTimeout(() => start.Click(), 1.5f);
        }
        protected override void Update()
        {
            shown += Time.deltaTime;
            if (shown < 2f) return;
            shown = 0;
            Log.Info("Logic: HudComponent has been on screen for another 2 s");
        }
    }
}
