// The sample game logic: what a studio's Logic.dll does with the boot layer, in small. Its entry
// subscribes to the hubs, starts a routine and a timer on the engine's clock and, once its data
// is in, tells the loading screen so. Everything it does shows in the run log ("Logic: ...").
//
// Built by the build against the managed face (Hotboot.dll), published as the text asset "Logic"
// of the archive "dll". The build makes a second edition with RELEASE_V2 defined, as a changed
// logic of a later release.
using System;
using System.Collections;
using Downloader;
using Engine;
using Platform.And;

namespace Logic
{
    public static class LogicMain
    {
#if RELEASE_V2
        const string Edition = "v2";
#else
        const string Edition = "v1";
#endif
        static int frames;
        static float sinceReport;

        public static void LoginMainInitial()
        {
            Log.Info("Logic: LoginMainInitial, sample logic " + Edition);
            ActionMain.OnUpdate += OnUpdate;
            ActionMain.OnApplicationQuit += OnQuit;
            SdkPFAction.OnSDKCallback += OnSdkCallback;
            NetAction.OnResMessage += OnResMessage;
            NetAction.OnResErrorMessage += OnResErrorMessage;
            TimerMgr.Run(LoadGameData());
            TimerMgr.SetTimeout(() => Log.Info("Logic: a timer set in the entry fired after 1 s of game time"), 1f);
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

        static void OnSdkCallback(eSdkCBCode code, string msg) { Log.Info("Logic: SDK callback " + code + " " + msg); }

        static void OnResMessage(string url, string text) { Log.Info("Logic: answer from " + url); }

        static void OnResErrorMessage(string url) { Log.Error("Logic: request failed: " + url); }

        // The game's start-up work, spread over frames as a game does it; the loading screen
        // completes once it is over.
        static IEnumerator LoadGameData()
        {
            Log.Info("Logic: routine started in frame " + Time.frameCount);
            yield return null;
            Log.Info("Logic: routine resumed in the next frame, " + Time.frameCount);
            yield return new WaitSeconds(0.5f);
            Log.Info("Logic: game data ready after 0.5 s; raising OnNetDataGetOver");
            ActionMain.OnNetDataGetOver?.Invoke();
        }
    }
}
