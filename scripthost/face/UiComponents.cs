// The engine's UI components and its transform, as the logic sees them; each stands for the
// engine component of the same name on a scene object (GameObject.GetComponent<Button>() or
// AddComponent<Button>()).
namespace Engine
{
    using N = Downloader.Native;
    using K = Downloader.UiNumberKind;
    using L = Downloader.UiListKind;

    public sealed class Button : Component
    {
        UiEvent click;
        internal Button() { }
        public UiEvent onClick { get { return click ?? (click = new UiEvent(componentId, L.ButtonClick)); } }
        public bool interactable { get { return N.UiGetNumber(componentId, K.Interactable) != 0; } set { N.UiSetNumber(componentId, K.Interactable, value ? 1 : 0); } }
        // A click as a player makes it: the listeners run once, when the button is interactable
        // and its object active. True when it was taken.
        public bool Click() { return N.UiClick(componentId); }
    }

    public sealed class Slider : Component
    {
        UiEvent<float> changed;
        internal Slider() { }
        public UiEvent<float> onValueChanged { get { return changed ?? (changed = new UiEvent<float>(componentId, L.SliderValueChanged)); } }
        public float value { get { return (float)N.UiGetNumber(componentId, K.Value); } set { N.UiSetNumber(componentId, K.Value, value); } }
        public float minValue { get { return (float)N.UiGetNumber(componentId, K.MinValue); } set { N.UiSetNumber(componentId, K.MinValue, value); } }
        public float maxValue { get { return (float)N.UiGetNumber(componentId, K.MaxValue); } set { N.UiSetNumber(componentId, K.MaxValue, value); } }
    }

    public sealed class Toggle : Component
    {
        UiEvent<bool> changed;
        internal Toggle() { }
        public UiEvent<bool> onValueChanged { get { return changed ?? (changed = new UiEvent<bool>(componentId, L.ToggleValueChanged)); } }
        public bool isOn { get { return N.UiGetNumber(componentId, K.IsOn) != 0; } set { N.UiSetNumber(componentId, K.IsOn, value ? 1 : 0); } }
    }

    public sealed class InputField : Component
    {
        UiEvent<string> changed, endEdit;
        internal InputField() { }
        public UiEvent<string> onValueChanged { get { return changed ?? (changed = new UiEvent<string>(componentId, L.InputValueChanged)); } }
        public UiEvent<string> onEndEdit { get { return endEdit ?? (endEdit = new UiEvent<string>(componentId, L.InputEndEdit)); } }
        public string text { get { return N.UiGetText(componentId); } set { N.UiSetText(componentId, value ?? ""); } }
    }

    public sealed class Text : Component
    {
        internal Text() { }
        public string text { get { return N.UiGetText(componentId); } set { N.UiSetText(componentId, value ?? ""); } }
    }

    public sealed class Image : Component
    {
        internal Image() { }
        public float fillAmount { get { return (float)N.UiGetNumber(componentId, K.FillAmount); } set { N.UiSetNumber(componentId, K.FillAmount, value); } }
        // The sprite's name (the sprite itself comes from an archive: AssetBundleMgr.GetSprite).
        public Sprite sprite { set { N.UiSetSprite(componentId, value == null ? 0 : value.handle); } }
    }

    public sealed class Transform : Component
    {
        internal Transform() { }
        public Vector3 localPosition { get { Vector3 v; N.UiGetVector(componentId, Downloader.UiVectorKind.LocalPosition, out v); return v; } set { N.UiSetVector(componentId, Downloader.UiVectorKind.LocalPosition, ref value); } }
        public Vector3 localScale { get { Vector3 v; N.UiGetVector(componentId, Downloader.UiVectorKind.LocalScale, out v); return v; } set { N.UiSetVector(componentId, Downloader.UiVectorKind.LocalScale, ref value); } }
        public Quaternion localRotation { get { Quaternion q; N.UiGetRotation(componentId, out q); return q; } set { N.UiSetRotation(componentId, ref value); } }
    }

    // The engine's video player: its events carry the player itself.
    public sealed class VideoPlayer : Component
    {
        UiEvent<VideoPlayer> started, loopPoint;
        internal VideoPlayer() { }
        public UiEvent<VideoPlayer> onStarted { get { return started ?? (started = new UiEvent<VideoPlayer>(componentId, L.VideoStarted)); } }
        public UiEvent<VideoPlayer> loopPointReached { get { return loopPoint ?? (loopPoint = new UiEvent<VideoPlayer>(componentId, L.VideoLoopPointReached)); } }
        public bool isPlaying { get { return N.UiGetNumber(componentId, K.IsPlaying) != 0; } }
        public bool isLooping { get { return N.UiGetNumber(componentId, K.IsLooping) != 0; } set { N.UiSetNumber(componentId, K.IsLooping, value ? 1 : 0); } }
        public double length { get { return N.UiGetNumber(componentId, K.Length); } set { N.UiSetNumber(componentId, K.Length, value); } }
        public double time { get { return N.UiGetNumber(componentId, K.Time); } }
        public void Play() { N.UiVideo(componentId, Downloader.UiVideoAction.Play); }
        public void Pause() { N.UiVideo(componentId, Downloader.UiVideoAction.Pause); }
        public void Stop() { N.UiVideo(componentId, Downloader.UiVideoAction.Stop); }
    }

    // A pointer's event data, as UI events with event data carry it.
    public sealed class PointerEventData
    {
        public Vector2 position;
        public int button;
        public int clickCount;
        static PointerEventData Make(float x, float y, int button, int clickCount)
        {
            return new PointerEventData { position = new Vector2(x, y), button = button, clickCount = clickCount };
        }
    }
}
