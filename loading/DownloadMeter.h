#pragma once
// The download line of the loading screen: bytes done of the total, the speed and the time left,
//
//   "12.3 MB / 45.8 MB · 3.1 MB/s · 12 s left"
//
// in binary units (1 MB = 1024 × 1024 bytes, as a player's storage settings count). The speed is
// smoothed: each half second of the engine's clock gives the rate of that window, and the shown
// speed follows those rates with a time constant of two seconds, so a frame that brought a burst
// of fragments or none at all does not make it jump. Until the first window has passed the
// speed is unknown, and the line shows bytes only; the time left is shown only while the speed
// is known and above zero. A list whose bytes go back (a file tried again from its start) moves
// the window on without a negative rate.
//
//   meter.Sample(runtime.Now(), stage.Bytes());   // every frame of the download
//   text.SetText(meter.Text());
//
// Plain data; main thread (the loading screen's routine).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/DownLoadManager.h"

namespace Downloader {

class DownloadMeter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds Window{500};
    static constexpr double SmoothingSeconds = 2.0;

    // A reading of the list's bytes at `now`.
    void Sample(TimePoint now, ByteProgress bytes);
    // Forgets every reading: the next download starts unknown.
    void Reset() { *this = DownloadMeter(); }

    // The smoothed speed in bytes per second; none before the first window has passed.
    std::optional<double> speed() const { return _speed; }
    // Whole seconds left at the current speed (rounded up); none while the speed is unknown or
    // zero, or when nothing is left.
    std::optional<uint64_t> secondsLeft() const;
    // The line; empty while the total is unknown (0).
    std::string Text() const;

private:
    ByteProgress _bytes;
    std::optional<TimePoint> _windowStart;
    uint64_t _windowBytes = 0;  // bytes done at the window's start
    std::optional<double> _speed;
};

// `bytes` as the line shows it: "512 B", "12.3 KB", "45.8 MB", "1.25 GB".
std::string ByteText(uint64_t bytes);
// `seconds` as the line shows the time left: "12 s", "4 min", "2 h 5 min".
std::string DurationText(uint64_t seconds);

}  // namespace Downloader
