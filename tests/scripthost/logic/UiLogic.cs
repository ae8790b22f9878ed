// A logic that builds a small menu from engine components and binds its own methods to their
// UI events, a tween and a video player's loop point.
using Engine;

namespace Logic
{
    public static class LogicMain
    {
        static int clicks;

        public static void LoginMainInitial()
        {
            var menu = new GameObject("Menu");
            Button start = menu.AddComponent<Button>();
            start.onClick.AddListener(OnStart);
            Slider volume = menu.AddComponent<Slider>();
            volume.onValueChanged.AddListener(v => Log.Info("ui: volume " + v.ToString("0.00")));
            Toggle music = menu.AddComponent<Toggle>();
            music.onValueChanged.AddListener(on => Log.Info("ui: music " + on));
            InputField name = menu.AddComponent<InputField>();
            name.onEndEdit.AddListener(text => Log.Info("ui: name [" + text + "]"));
            Transform transform = menu.AddComponent<Transform>();
            transform.localPosition = new Vector3(1, 2, 3);
            Log.Info("ui: position " + transform.localPosition + " found again " + (menu.GetComponent<Button>() != null) + " " + (menu.GetComponent<Slider>().gameObject == menu));

            Tween.To(0f, 10f, 1f, v => Log.Info("ui: tween " + v.ToString("0.0"))).OnComplete(() => Log.Info("ui: tween done"));

            VideoPlayer player = menu.AddComponent<VideoPlayer>();
            player.length = 0.5;
            player.isLooping = true;
            player.loopPointReached.AddListener(p => Log.Info("ui: loop point, looping " + p.isLooping));
        }

        static void OnStart() { clicks++; Log.Info("ui: start clicked " + clicks); }

        public static void RemoveStart() { GameObject.Find("Menu").GetComponent<Button>().onClick.RemoveListener(OnStart); }
    }
}
