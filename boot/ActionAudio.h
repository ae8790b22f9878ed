#pragma once
// Audio commands, raised by the downloaded logic and received by the audio manager (see Event.h
// for the rules).
#include <string>

#include "boot/Event.h"

namespace Downloader {

struct ActionAudio {
    // Audio name, audio type (an eAudioType value), volume, loop.
    static inline Event<const std::string&, int, float, bool> OnPlaySound{
        "ActionAudio.OnPlaySound"};
    // Archive name, audio name, audio type, volume, loop.
    static inline Event<const std::string&, const std::string&, int, float, bool> OnPlaySoundBundle{
        "ActionAudio.OnPlaySoundBundle"};
    // Background music on.
    static inline Event<bool> OnSoundBkState{"ActionAudio.OnSoundBkState"};
    // Sound effects on.
    static inline Event<bool> OnSoundEffectState{"ActionAudio.OnSoundEffectState"};
    static inline Event<> OnPauseSound{"ActionAudio.OnPauseSound"};
    static inline Event<> OnUnPauseSound{"ActionAudio.OnUnPauseSound"};
    static inline Event<> OnStopSound{"ActionAudio.OnStopSound"};
    static inline Event<float> OnChangeSoundVolume{"ActionAudio.OnChangeSoundVolume"};
};

}  // namespace Downloader
