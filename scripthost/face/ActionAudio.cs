// Audio commands for the audio manager.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it. Each event
// is made on first use, so a logic pays only for the events it touches.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionAudio
    {
        static Event<string, int, float, bool> onPlaySound;
        static Event<string, string, int, float, bool> onPlaySoundBundle;
        static Event<bool> onSoundBkState;
        static Event<bool> onSoundEffectState;
        static Event onPauseSound;
        static Event onUnPauseSound;
        static Event onStopSound;
        static Event<float> onChangeSoundVolume;

        public static Event<string, int, float, bool> OnPlaySound { get { return onPlaySound ?? (onPlaySound = new Event<string, int, float, bool>("ActionAudio.OnPlaySound", "sifb")); } set { Hubs.Keep(OnPlaySound, value); } }
        public static Event<string, string, int, float, bool> OnPlaySoundBundle { get { return onPlaySoundBundle ?? (onPlaySoundBundle = new Event<string, string, int, float, bool>("ActionAudio.OnPlaySoundBundle", "ssifb")); } set { Hubs.Keep(OnPlaySoundBundle, value); } }
        public static Event<bool> OnSoundBkState { get { return onSoundBkState ?? (onSoundBkState = new Event<bool>("ActionAudio.OnSoundBkState", "b")); } set { Hubs.Keep(OnSoundBkState, value); } }
        public static Event<bool> OnSoundEffectState { get { return onSoundEffectState ?? (onSoundEffectState = new Event<bool>("ActionAudio.OnSoundEffectState", "b")); } set { Hubs.Keep(OnSoundEffectState, value); } }
        public static Event OnPauseSound { get { return onPauseSound ?? (onPauseSound = new Event("ActionAudio.OnPauseSound", "")); } set { Hubs.Keep(OnPauseSound, value); } }
        public static Event OnUnPauseSound { get { return onUnPauseSound ?? (onUnPauseSound = new Event("ActionAudio.OnUnPauseSound", "")); } set { Hubs.Keep(OnUnPauseSound, value); } }
        public static Event OnStopSound { get { return onStopSound ?? (onStopSound = new Event("ActionAudio.OnStopSound", "")); } set { Hubs.Keep(OnStopSound, value); } }
        public static Event<float> OnChangeSoundVolume { get { return onChangeSoundVolume ?? (onChangeSoundVolume = new Event<float>("ActionAudio.OnChangeSoundVolume", "f")); } set { Hubs.Keep(OnChangeSoundVolume, value); } }
    }
}
