// The sound device's costs: the mixer's time for one second of sound with 8 sources playing
// (looping 44.1 kHz stereo clips, resampled to the device's 48 kHz), and the time from starting a
// voice to its first buffer mixed on SDL's disk audio driver, which writes what it is given at
// once (a real device adds its buffer, 512 frames: 10.7 ms).
//
//   build/release/bench/hotboot_audio_mix_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/runtime/Runtime.h"

namespace {

std::shared_ptr<const Engine::DecodedClip> Tone(std::uint32_t rate, double seconds) {
    auto clip = std::make_shared<Engine::DecodedClip>();
    clip->channels = 2;
    clip->sampleRate = rate;
    const auto frames = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.1 * std::sin(i * 0.05));
        clip->samples.push_back(value);
        clip->samples.push_back(-value);
    }
    return clip;
}

void BM_MixEightSources(benchmark::State& state) {
    Engine::Runtime runtime;
    Engine::AudioOutput& output = runtime.Service<Engine::AudioOutput>();
    for (int i = 0; i < 8; ++i)
        static_cast<void>(output.StartVoice(Tone(44100, 1.0 + 0.1 * i), {0.5f, true, false}));
    std::vector<float> buffer(Engine::AudioOutput::BufferFrames * 2);
    const std::size_t buffers = Engine::AudioOutput::Rate / Engine::AudioOutput::BufferFrames;
    for (auto _ : state) {
        for (std::size_t b = 0; b < buffers; ++b)
            output.Mix(buffer.data(), Engine::AudioOutput::BufferFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("per second of sound");
}
BENCHMARK(BM_MixEightSources)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstMix(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    Engine::Runtime runtime;
    Engine::AudioOutput& output = runtime.Service<Engine::AudioOutput>();
    if (!output.Open()) {
        state.SkipWithError("SDL's disk audio driver did not open");
        return;
    }
    auto tone = Tone(48000, 0.5);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto voice = output.StartVoice(tone, {1.0f, false, false});
        std::int64_t mixed = 0;
        while ((mixed = output.firstMixOfNewestVoiceNs()) == 0) std::this_thread::yield();
        const auto startedNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch())
                .count();
        state.SetIterationTime(static_cast<double>(mixed - startedNs) / 1e9);
        output.StopVoice(voice);
    }
}
BENCHMARK(BM_StartToFirstMix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
