// Audio commands for the audio manager.
// Each event reads and assigns like a static field of its delegate type; the list is the C++
// hub's (see Hubs.cs).
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionAudio
    {
        static Hub onPlaySound;
        static Hub onPlaySoundBundle;
        static Hub onSoundBkState;
        static Hub onSoundEffectState;
        static Hub onPauseSound;
        static Hub onUnPauseSound;
        static Hub onStopSound;
        static Hub onChangeSoundVolume;

        public static Action<string, int, float, bool> OnPlaySound { get { return (Action<string, int, float, bool>)Hubs.Of(ref onPlaySound, "ActionAudio.OnPlaySound", "sifb").Value; } set { Hubs.Of(ref onPlaySound, "ActionAudio.OnPlaySound", "sifb").Value = value; } }
        public static Action<string, string, int, float, bool> OnPlaySoundBundle { get { return (Action<string, string, int, float, bool>)Hubs.Of(ref onPlaySoundBundle, "ActionAudio.OnPlaySoundBundle", "ssifb").Value; } set { Hubs.Of(ref onPlaySoundBundle, "ActionAudio.OnPlaySoundBundle", "ssifb").Value = value; } }
        public static Action<bool> OnSoundBkState { get { return (Action<bool>)Hubs.Of(ref onSoundBkState, "ActionAudio.OnSoundBkState", "b").Value; } set { Hubs.Of(ref onSoundBkState, "ActionAudio.OnSoundBkState", "b").Value = value; } }
        public static Action<bool> OnSoundEffectState { get { return (Action<bool>)Hubs.Of(ref onSoundEffectState, "ActionAudio.OnSoundEffectState", "b").Value; } set { Hubs.Of(ref onSoundEffectState, "ActionAudio.OnSoundEffectState", "b").Value = value; } }
        public static Action OnPauseSound { get { return (Action)Hubs.Of(ref onPauseSound, "ActionAudio.OnPauseSound", "").Value; } set { Hubs.Of(ref onPauseSound, "ActionAudio.OnPauseSound", "").Value = value; } }
        public static Action OnUnPauseSound { get { return (Action)Hubs.Of(ref onUnPauseSound, "ActionAudio.OnUnPauseSound", "").Value; } set { Hubs.Of(ref onUnPauseSound, "ActionAudio.OnUnPauseSound", "").Value = value; } }
        public static Action OnStopSound { get { return (Action)Hubs.Of(ref onStopSound, "ActionAudio.OnStopSound", "").Value; } set { Hubs.Of(ref onStopSound, "ActionAudio.OnStopSound", "").Value = value; } }
        public static Action<float> OnChangeSoundVolume { get { return (Action<float>)Hubs.Of(ref onChangeSoundVolume, "ActionAudio.OnChangeSoundVolume", "f").Value; } set { Hubs.Of(ref onChangeSoundVolume, "ActionAudio.OnChangeSoundVolume", "f").Value = value; } }
    }
}
