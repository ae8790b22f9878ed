#pragma once
// The runtime's sound device on SDL's disk audio driver: every sample the mixer hands the
// device is written to a file (32-bit float, stereo, 48 kHz), in real time, from the moment the
// device opens. Tests read back what was heard; they wait for the file's length with a deadline
// and run frames of the manual clock meanwhile, so the sources follow the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/runtime/ManualClock.h"
#include "engine/runtime/Runtime.h"

namespace Testing {

class DiskAudio {
public:
    static constexpr double Rate = Engine::AudioOutput::Rate;

    // Opens the output of `runtime` on the disk driver, writing to `file`.
    DiskAudio(Engine::Runtime& runtime, Engine::ManualClock& clock, std::filesystem::path file)
        : _clock(clock), _file(std::move(file)) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", _file.c_str(), 1);
        output = &runtime.Service<Engine::AudioOutput>();
        opened = output->Open();
    }

    // Stereo frames written so far.
    std::size_t Frames() const {
        std::error_code ec;
        const auto size = std::filesystem::file_size(_file, ec);
        return ec ? 0 : static_cast<std::size_t>(size / (2 * sizeof(float)));
    }

    // Runs frames of 1/60 s until the file holds `frames` frames or `done` holds; false after
    // 10 s of real time.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            _clock.Frames(1, 1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool RunUntilFrames(std::size_t frames) {
        return RunUntil([&] { return Frames() >= frames; });
    }
    // Runs until `seconds` more of sound have been written.
    bool RunFor(double seconds) {
        return RunUntilFrames(Frames() + static_cast<std::size_t>(seconds * Rate));
    }

    // The left and right samples written so far, from frame `from` on.
    std::vector<float> Samples(std::size_t from = 0) const {
        std::ifstream in(_file, std::ios::binary);
        std::vector<float> all;
        float pair[2];
        while (in.read(reinterpret_cast<char*>(pair), sizeof pair))
            all.insert(all.end(), pair, pair + 2);
        if (from * 2 >= all.size()) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(from * 2), all.end()};
    }

    // The first frame at or after `from` whose left or right sample is not silent, or npos.
    static std::size_t FirstSound(const std::vector<float>& samples, std::size_t from = 0) {
        for (std::size_t f = from; 2 * f + 1 < samples.size(); ++f)
            if (std::abs(samples[2 * f]) > 1e-6f || std::abs(samples[2 * f + 1]) > 1e-6f) return f;
        return std::string::npos;
    }

    Engine::AudioOutput* output = nullptr;
    bool opened = false;

private:
    Engine::ManualClock& _clock;
    std::filesystem::path _file;
};

}  // namespace Testing
