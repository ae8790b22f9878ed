// Audio commands for the audio manager.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionAudio
    {
        static Hub<Action<string, int, float, bool>> onPlaySound;
        static Hub<Action<string, string, int, float, bool>> onPlaySoundBundle;
        static Hub<Action<bool>> onSoundBkState;
        static Hub<Action<bool>> onSoundEffectState;
        static Hub<Action> onPauseSound;
        static Hub<Action> onUnPauseSound;
        static Hub<Action> onStopSound;
        static Hub<Action<float>> onChangeSoundVolume;

        public static Action<string, int, float, bool> OnPlaySound { get { return Hubs.Of(ref onPlaySound, "ActionAudio.OnPlaySound", "sifb").Value; } set { Hubs.Of(ref onPlaySound, "ActionAudio.OnPlaySound", "sifb").Value = value; } }
        public static Action<string, string, int, float, bool> OnPlaySoundBundle { get { return Hubs.Of(ref onPlaySoundBundle, "ActionAudio.OnPlaySoundBundle", "ssifb").Value; } set { Hubs.Of(ref onPlaySoundBundle, "ActionAudio.OnPlaySoundBundle", "ssifb").Value = value; } }
        public static Action<bool> OnSoundBkState { get { return Hubs.Of(ref onSoundBkState, "ActionAudio.OnSoundBkState", "b").Value; } set { Hubs.Of(ref onSoundBkState, "ActionAudio.OnSoundBkState", "b").Value = value; } }
        public static Action<bool> OnSoundEffectState { get { return Hubs.Of(ref onSoundEffectState, "ActionAudio.OnSoundEffectState", "b").Value; } set { Hubs.Of(ref onSoundEffectState, "ActionAudio.OnSoundEffectState", "b").Value = value; } }
        public static Action OnPauseSound { get { return Hubs.Of(ref onPauseSound, "ActionAudio.OnPauseSound", "").Value; } set { Hubs.Of(ref onPauseSound, "ActionAudio.OnPauseSound", "").Value = value; } }
        public static Action OnUnPauseSound { get { return Hubs.Of(ref onUnPauseSound, "ActionAudio.OnUnPauseSound", "").Value; } set { Hubs.Of(ref onUnPauseSound, "ActionAudio.OnUnPauseSound", "").Value = value; } }
        public static Action OnStopSound { get { return Hubs.Of(ref onStopSound, "ActionAudio.OnStopSound", "").Value; } set { Hubs.Of(ref onStopSound, "ActionAudio.OnStopSound", "").Value = value; } }
        public static Action<float> OnChangeSoundVolume { get { return Hubs.Of(ref onChangeSoundVolume, "ActionAudio.OnChangeSoundVolume", "f").Value; } set { Hubs.Of(ref onChangeSoundVolume, "ActionAudio.OnChangeSoundVolume", "f").Value = value; } }
    }
}
