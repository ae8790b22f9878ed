/*
 * Mixes decoded clips into SDL's output buffer. The main thread asks for a clip's samples and
 * polls until a worker thread has decoded them, then starts, changes and stops voices; SDL's audio
 * callback adds the voices together and moves their positions on. The voice list, the mixer's copy
 * of the listener volume and the mix counters are shared between those two threads under one
 * mutex, while each decode job carries its own. Open has to succeed before a clip can be decoded,
 * because it creates the decoder.
 */
#include "engine/audio/AudioOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/core/WorkerThread.h"
#include "engine/runtime/Runtime.h"

namespace Engine {

namespace {

// ALSA's library writes its own lines to stderr when a machine has no sound card; the reason
// comes back through SDL_GetError and reaches the log in Open's one line instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// One clip's decode: written once by the decoder thread, read by the main thread.
struct AudioOutput::DecodeJob {
    Mutex mutex;
    // Set in the same locked section as the result, so a reader that sees true also finds either
    // the samples or the error filled in.
    bool done GUARDED_BY(mutex) = false;
    std::shared_ptr<const DecodedClip> samples GUARDED_BY(mutex);
    std::string error GUARDED_BY(mutex);
};

AudioOutput::AudioOutput(Runtime&) {}

AudioOutput::~AudioOutput() { Shutdown(); }

// The device goes first, so no callback can touch the voices during the rest. Each handle is
// cleared once released, which lets the destructor repeat the call; _opened stays set, so a later
// Open does not start the device again.
void AudioOutput::Shutdown() {
    ENGINE_CHECK_MAIN_THREAD();
    if (_device != 0) {
        SDL_CloseAudioDevice(_device);  // waits for a running callback to return
        _device = 0;
    }
    // Tracked apart from the device, since Open can start the subsystem and still end without a
    // device, as with the dummy driver.
    if (_sdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _sdlStarted = false;
    }
    _decoder.reset();
    _decoded.clear();
}

bool AudioOutput::Open() {
    ENGINE_CHECK_MAIN_THREAD();
    // One attempt per object: a failure is remembered too, so repeated calls neither probe the
    // drivers nor log again.
    if (_opened) return playing();
    _opened = true;
    const auto off = [](const std::string& why) {
        Log::Info("Sound is off: " + why +
                  "; audio sources keep their playing state on game time and nothing is heard. "
                  "Set SDL_AUDIODRIVER to a driver of this machine (pulseaudio, pipewire, alsa) "
                  "to hear it");
        return false;
    };
    // Has to come before SDL starts, because probing for a sound card is what makes ALSA print.
    snd_lib_error_set_handler(&QuietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return off(std::string("SDL's audio could not start (") + SDL_GetError() + ")");
    _sdlStarted = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver) return off("SDL has no audio driver");
    // The dummy driver would open normally and discard everything, so it counts as no sound.
    if (std::string_view(driver) == "dummy") return off("SDL's audio driver is \"dummy\"");
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(Rate);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(Channels);
    want.samples = static_cast<Uint16>(BufferFrames);
    want.callback = &AudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts to what the device takes, so the mixer's format is fixed.
    _device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (_device == 0)
        return off(std::string("no sound device could be opened with the driver ") +
                   Quoted(driver) + " (" + SDL_GetError() + ")");
    _driver = driver;
    // Created only once a device is open; while sound is off Decoded returns Failed without
    // decoding anything.
    _decoder = std::make_unique<WorkerThread>("hb-audio-decode", WorkerKind::Batch);
    // SDL opens a device paused; callbacks begin here.
    SDL_PauseAudioDevice(_device, 0);
    Log::Info("Sound plays through SDL's audio driver " + Quoted(_driver) + " at " +
              std::to_string(Rate) + " Hz, stereo");
    return true;
}

void AudioOutput::SetListenerVolume(float volume) {
    ENGINE_CHECK_MAIN_THREAD();
    // std::clamp would let NaN through, and it would then spread to every mixed sample.
    if (std::isnan(volume)) return;
    _listenerVolume = std::clamp(volume, 0.0f, 1.0f);
    MutexLock lock(_mutex);
    // The mixer reads this copy under the lock; _listenerVolume stays with the main thread and
    // needs none.
    _mixListenerVolume = _listenerVolume;
}

// Never blocks on the decode: the first call for a clip queues it and returns Decoding, and the
// caller asks again until it gets Ready or Failed. The outcome stays cached while the clip lives.
AudioOutput::DecodeState AudioOutput::Decoded(const std::shared_ptr<const AudioClip>& clip,
                                              std::shared_ptr<const DecodedClip>& samples) {
    ENGINE_CHECK_MAIN_THREAD();
    samples.reset();
    if (!clip || !_decoder) return DecodeState::Failed;
    auto found = _decoded.find(clip.get());
    if (found != _decoded.end() && found->second.clip.lock() != clip) {
        _decoded.erase(found);  // another clip at the address of one that has ended
        found = _decoded.end();
    }
    if (found == _decoded.end()) {
        // Entries of ended clips are swept only when a new clip comes in, which keeps the usual
        // lookup cheap.
        std::erase_if(_decoded, [](const auto& entry) { return entry.second.clip.expired(); });
        auto job = std::make_shared<DecodeJob>();
        // The job and the clip are captured by value, so both outlive the cache entry if it is
        // erased meanwhile. Decoding runs before the lock is taken, so a polling main thread waits
        // only for the result to be stored.
        _decoder->Post([job, clip] {
            auto decoded = DecodeClip(clip->bytes);
            MutexLock lock(job->mutex);
            if (decoded)
                job->samples = std::make_shared<const DecodedClip>(std::move(*decoded));
            else
                job->error = decoded.error();
            job->done = true;
        });
        found = _decoded.emplace(clip.get(), CachedClip{clip, job, false}).first;
    }
    CachedClip& cached = found->second;
    std::string error;
    {
        MutexLock lock(cached.job->mutex);
        if (!cached.job->done) return DecodeState::Decoding;
        samples = cached.job->samples;
        error = cached.job->error;
    }
    if (samples) return DecodeState::Ready;
    // Callers may ask again after a failure; the flag keeps it to one log line per cache entry.
    if (!cached.reported) {
        cached.reported = true;
        Log::Error("The audio clip " + Quoted(clip->name) + " cannot be decoded (" + error +
                   "); it plays nothing. Export it again as WAV, Ogg Vorbis or Opus and publish "
                   "the content again");
    }
    return DecodeState::Failed;
}

AudioOutput::VoiceId AudioOutput::StartVoice(std::shared_ptr<const DecodedClip> samples,
                                             VoiceSettings settings) {
    ENGINE_CHECK_MAIN_THREAD();
    const VoiceId id = _nextVoice++;
    Voice voice;
    voice.id = id;
    voice.samples = std::move(samples);
    voice.settings = settings;
    MutexLock lock(_mutex);
    _voices.push_back(std::move(voice));
    _newestVoice = id;
    // Restarts the measurement: the first mix that finds this voice unpaused stores its time here.
    _firstMixNs = 0;
    return id;
}

// The caller must hold _mutex, and the pointer is good only until the lock is released or _voices
// changes.
AudioOutput::Voice* AudioOutput::Find(VoiceId voice) {
    auto found = std::find_if(_voices.begin(), _voices.end(),
                              [voice](const Voice& v) { return v.id == voice; });
    return found == _voices.end() ? nullptr : &*found;
}

void AudioOutput::SetVoice(VoiceId voice, VoiceSettings settings) {
    ENGINE_CHECK_MAIN_THREAD();
    MutexLock lock(_mutex);
    if (Voice* found = Find(voice)) found->settings = settings;
}

void AudioOutput::StopVoice(VoiceId voice) {
    ENGINE_CHECK_MAIN_THREAD();
    std::shared_ptr<const DecodedClip> release;  // freed outside the lock
    MutexLock lock(_mutex);
    auto found = std::find_if(_voices.begin(), _voices.end(),
                              [voice](const Voice& v) { return v.id == voice; });
    if (found == _voices.end()) return;
    // This may be the last reference, and freeing a long clip under the lock would hold up the
    // audio callback.
    release = std::move(found->samples);
    _voices.erase(found);
    lock.Unlock();
}

std::optional<AudioOutput::Progress> AudioOutput::VoiceProgress(VoiceId voice) {
    ENGINE_CHECK_MAIN_THREAD();
    MutexLock lock(_mutex);
    const Voice* found = Find(voice);
    if (!found) return std::nullopt;
    const double rate = found->samples ? found->samples->sampleRate : 0;
    // The position counts frames of the clip, not of the output, so the clip's own rate turns it
    // into seconds: frame 22050 at 44100 Hz is 0.5.
    return Progress{rate > 0 ? found->position / rate : 0, found->ended};
}

std::uint64_t AudioOutput::buffersMixed() const {
    MutexLock lock(_mutex);
    return _buffersMixed;
}

std::int64_t AudioOutput::firstMixOfNewestVoiceNs() const {
    MutexLock lock(_mutex);
    return _firstMixNs;
}

// Runs on SDL's audio thread. The size arrives in bytes: 4096 bytes of stereo floats are 512
// frames.
void AudioOutput::Callback(void* self, std::uint8_t* stream, int bytes) {
    static_cast<AudioOutput*>(self)->Mix(
        reinterpret_cast<float*>(stream),
        static_cast<std::size_t>(bytes) / (sizeof(float) * Channels));
}

void AudioOutput::Mix(float* out, std::size_t frames) {
    // SDL does not clear the buffer, and voices add to what is there, so it must start as silence.
    std::fill(out, out + frames * Channels, 0.0f);
    MutexLock lock(_mutex);
    ++_buffersMixed;
    for (Voice& voice : _voices) {
        if (voice.id == _newestVoice && _firstMixNs == 0 && !voice.settings.paused)
            _firstMixNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        MixVoice(voice, out, frames, _mixListenerVolume);
    }
}

// Called with _mutex held. A paused voice returns before anything changes, so it resumes at the
// same position.
void AudioOutput::MixVoice(Voice& voice, float* out, std::size_t frames, float listener) {
    if (voice.settings.paused || voice.ended || !voice.samples) return;
    const DecodedClip& clip = *voice.samples;
    const std::size_t length = clip.frames();
    if (length == 0 || clip.sampleRate == 0) {
        // With nothing to play, a one-shot voice ends at once, while a looping one stays alive and
        // silent until stopped.
        voice.ended = !voice.settings.loop;
        return;
    }
    const float target = std::clamp(voice.settings.gain, 0.0f, 1.0f) * listener;
    // A negative currentGain means there is no earlier gain to ramp from, so the voice starts at
    // its target. Otherwise the gain moves linearly across the buffer, reaching the target on the
    // last frame, which avoids clicks when the volume changes.
    const float from = voice.currentGain < 0 ? target : voice.currentGain;
    voice.currentGain = target;
    // Clip frames per output frame: a clip at half the output rate gives 0.5, so each of its
    // frames spans two output frames.
    const double step = static_cast<double>(clip.sampleRate) / Rate;
    const std::uint32_t channels = clip.channels;
    const float* samples = clip.samples.data();
    const auto len = static_cast<double>(length);
    double position = voice.position;
    // The sample of channel `c` at frame `i`; past the end it is the loop's start, or silence.
    const auto at = [&](std::size_t i, std::uint32_t c) -> float {
        if (i >= length) {
            if (!voice.settings.loop) return 0.0f;
            i %= length;
        }
        return samples[i * channels + c];
    };
    for (std::size_t f = 0; f < frames; ++f) {
        if (position >= len) {
            if (!voice.settings.loop) {
                voice.ended = true;
                break;
            }
            // Keeps the overshoot so the loop stays in time: with a length of 100, position 100.5
            // becomes 0.5.
            position = std::fmod(position, len);
        }
        const auto whole = static_cast<std::size_t>(position);
        const auto part = static_cast<float>(position - static_cast<double>(whole));
        const float gain =
            from + (target - from) * static_cast<float>(f + 1) / static_cast<float>(frames);
        // Linear interpolation between neighbouring frames: position 2.25 takes three quarters of
        // frame 2 and one quarter of frame 3.
        float left = at(whole, 0) + (at(whole + 1, 0) - at(whole, 0)) * part;
        float right = left;
        // A mono clip plays equally on both sides; channels past the second are ignored.
        if (channels >= 2) right = at(whole, 1) + (at(whole + 1, 1) - at(whole, 1)) * part;
        out[f * 2] += left * gain;
        out[f * 2 + 1] += right * gain;
        position += step;
    }
    // Catches a clip whose end falls exactly on the buffer's end, which the loop would otherwise
    // notice only in the next buffer.
    if (!voice.ended && !voice.settings.loop && position >= len) voice.ended = true;
    // An ended voice is pinned to the clip's length, so its progress never exceeds the duration.
    voice.position = voice.ended ? len : position;
}

}  // namespace Engine
