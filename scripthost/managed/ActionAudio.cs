// Audio commands for the audio manager.
// The lists are the C++ hub's (see Event.cs): `+=`, `-=` and `Invoke` go through it.
using System;

using Platform.And;

namespace Downloader
{
    public static class ActionAudio
    {
        static readonly Event<string, int, float, bool> onPlaySound = new Event<string, int, float, bool>("ActionAudio.OnPlaySound");
        static readonly Event<string, string, int, float, bool> onPlaySoundBundle = new Event<string, string, int, float, bool>("ActionAudio.OnPlaySoundBundle");
        static readonly Event<bool> onSoundBkState = new Event<bool>("ActionAudio.OnSoundBkState");
        static readonly Event<bool> onSoundEffectState = new Event<bool>("ActionAudio.OnSoundEffectState");
        static readonly Event onPauseSound = new Event("ActionAudio.OnPauseSound");
        static readonly Event onUnPauseSound = new Event("ActionAudio.OnUnPauseSound");
        static readonly Event onStopSound = new Event("ActionAudio.OnStopSound");
        static readonly Event<float> onChangeSoundVolume = new Event<float>("ActionAudio.OnChangeSoundVolume");

        public static Event<string, int, float, bool> OnPlaySound { get { return onPlaySound; } set { Hubs.Keep(onPlaySound, value); } }
        public static Event<string, string, int, float, bool> OnPlaySoundBundle { get { return onPlaySoundBundle; } set { Hubs.Keep(onPlaySoundBundle, value); } }
        public static Event<bool> OnSoundBkState { get { return onSoundBkState; } set { Hubs.Keep(onSoundBkState, value); } }
        public static Event<bool> OnSoundEffectState { get { return onSoundEffectState; } set { Hubs.Keep(onSoundEffectState, value); } }
        public static Event OnPauseSound { get { return onPauseSound; } set { Hubs.Keep(onPauseSound, value); } }
        public static Event OnUnPauseSound { get { return onUnPauseSound; } set { Hubs.Keep(onUnPauseSound, value); } }
        public static Event OnStopSound { get { return onStopSound; } set { Hubs.Keep(onStopSound, value); } }
        public static Event<float> OnChangeSoundVolume { get { return onChangeSoundVolume; } set { Hubs.Keep(onChangeSoundVolume, value); } }
    }
}
