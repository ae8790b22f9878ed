#pragma once
// The sound device and the engine's mixer: every playing AudioSource is a voice here, mixed into
// the device's buffer on SDL's audio thread. A runtime service (Runtime::Service<AudioOutput>());
// made without a device, which Open() asks SDL for (its driver chosen by SDL_AUDIODRIVER, e.g.
// "disk" with SDL_DISKAUDIOFILE for tests). Without a device — no sound card, SDL's "dummy"
// driver, Open never called — nothing is mixed and the sources keep their playing state on game
// time; Open says so in one line.
//
//   runtime.Service<Engine::AudioOutput>().Open();   // `hotboot run`, before the first frame
//
// The device: 48 kHz, stereo, 32-bit float, buffers of 512 frames (10.7 ms) filled by a callback
// on SDL's own audio thread. The callback, not a queue filled from the main thread: the main
// thread runs at the frame rate, so queueing from it would need a frame or more of sound queued
// ahead; the callback fills each buffer as the device asks, from the voices' state of that
// moment, so a voice started now is heard within a buffer or two.
//
// Voices: a voice plays decoded samples (DecodedClip) from a position, at a gain, looping or
// not, paused or not. The main thread starts, changes and stops voices; the audio thread
// advances them and marks a voice that has played through as ended; the main thread reads the
// position back (Progress), which is how a source's playing state follows what the device has
// played. A gain change is ramped across one buffer, so that a fade is heard as a fade and a
// step as no click. The listener's volume scales every voice.
//
// Decoding: Decoded() decodes a clip's bytes on the decoder thread "hb-audio-decode" (once per
// clip object, kept while the clip lives) and gives the samples once they are there; the main
// thread never decodes.
//
// Threads (engine/core/Threads.h): every call is main thread only, except Mix (any thread; the
// audio thread's callback and benchmarks). The voices are shared with the audio thread under
// _mutex, which both sides hold only to copy a few fields or to mix one buffer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/ClipDecoder.h"
#include "engine/core/ThreadAnnotations.h"
#include "engine/scene/AudioClip.h"

namespace Engine {

class Runtime;
class WorkerThread;

class AudioOutput {
public:
    static constexpr std::uint32_t Rate = 48000;
    static constexpr std::uint32_t Channels = 2;
    static constexpr std::uint32_t BufferFrames = 512;

    explicit AudioOutput(Runtime& runtime);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    // Closes the device and ends the decoder thread (the runtime's end).
    void Shutdown();

    // Opens the sound device; true when one plays. Asked once: later calls return the first
    // answer. Without one it writes one line that says why sound is off and how to get it.
    bool Open();
    // True while a device plays the voices.
    bool playing() const { return _device != 0; }
    // The name of SDL's audio driver in use ("pulseaudio", "alsa", "disk"), empty without one.
    const std::string& driver() const { return _driver; }

    // The listener's volume, 0..1 (NaN is ignored), scaling every voice.
    float listenerVolume() const { return _listenerVolume; }
    void SetListenerVolume(float volume);

    enum class DecodeState { Decoding, Ready, Failed };
    // The decoded samples of `clip`, starting the decode when it has not been asked for yet.
    // Ready: `samples` holds them. Failed: the reason went to the error log once.
    DecodeState Decoded(const std::shared_ptr<const AudioClip>& clip,
                        std::shared_ptr<const DecodedClip>& samples);

    using VoiceId = std::uint64_t;
    struct VoiceSettings {
        float gain = 1;
        bool loop = false;
        bool paused = false;
    };
    // Starts a voice at the beginning of `samples`; its id is never 0.
    VoiceId StartVoice(std::shared_ptr<const DecodedClip> samples, VoiceSettings settings);
    void SetVoice(VoiceId voice, VoiceSettings settings);
    void StopVoice(VoiceId voice);
    struct Progress {
        double seconds = 0;  // the position the device has mixed up to
        bool ended = false;  // a voice that does not loop has played through
    };
    // Nullopt for a voice that is not there (stopped, or never started).
    std::optional<Progress> VoiceProgress(VoiceId voice);

    // Mixes the next `frames` stereo frames of every voice into `out` (overwritten), advancing
    // them: what the device's callback does. Any thread.
    void Mix(float* out, std::size_t frames) EXCLUDES(_mutex);

    // Monotonic figures of the mixer, for measurements: buffers mixed, and the steady-clock time
    // (ns) at which the newest voice's first buffer was mixed (0 before).
    std::uint64_t buffersMixed() const;
    std::int64_t firstMixOfNewestVoiceNs() const;

private:
    struct Voice {
        VoiceId id = 0;
        std::shared_ptr<const DecodedClip> samples;
        VoiceSettings settings;
        double position = 0;     // in frames of the clip
        float currentGain = -1;  // what the last buffer ended at; below 0 before the first
        bool ended = false;
    };
    struct DecodeJob;
    struct CachedClip {
        std::weak_ptr<const AudioClip> clip;
        std::shared_ptr<DecodeJob> job;
        bool reported = false;
    };

    static void Callback(void* self, std::uint8_t* stream, int bytes);
    void MixVoice(Voice& voice, float* out, std::size_t frames, float listener) REQUIRES(_mutex);
    Voice* Find(VoiceId voice) REQUIRES(_mutex);

    std::uint32_t _device = 0;  // SDL_AudioDeviceID, 0 without one
    bool _opened = false;       // Open was asked
    bool _sdlStarted = false;
    std::string _driver;
    float _listenerVolume = 1;
    VoiceId _nextVoice = 1;
    std::map<const AudioClip*, CachedClip> _decoded;
    std::unique_ptr<WorkerThread> _decoder;

    mutable Mutex _mutex;
    std::vector<Voice> _voices GUARDED_BY(_mutex);
    float _mixListenerVolume GUARDED_BY(_mutex) = 1;
    std::uint64_t _buffersMixed GUARDED_BY(_mutex) = 0;
    std::int64_t _firstMixNs GUARDED_BY(_mutex) = 0;
    VoiceId _newestVoice GUARDED_BY(_mutex) = 0;
};

}  // namespace Engine
