// The loading screen's download line: its units, and a speed that is smoothed over the engine's
// clock rather than taken from the last frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "loading/DownloadMeter.h"

namespace {

using Downloader::ByteProgress;
using Downloader::DownloadMeter;

constexpr uint64_t MiB = uint64_t{1024} * 1024;

TEST(DownloadMeterTest, BytesAndDurationsReadAsAPlayerCountsThem) {
    const std::pair<uint64_t, const char*> bytes[] = {{0, "0 B"},
                                                      {1023, "1023 B"},
                                                      {1024, "1.0 KB"},
                                                      {12595, "12.3 KB"},
                                                      {MiB, "1.0 MB"},
                                                      {48023552, "45.8 MB"},
                                                      {1024 * MiB, "1.00 GB"},
                                                      {uint64_t{5} * 1024 * MiB / 4, "1.25 GB"}};
    for (const auto& [count, text] : bytes) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Downloader::ByteText(count), text);
    }
    const std::pair<uint64_t, const char*> durations[] = {
        {0, "0 s"},       {12, "12 s"},         {99, "99 s"},       {100, "2 min"},
        {5940, "99 min"}, {6000, "1 h 40 min"}, {7500, "2 h 5 min"}};
    for (const auto& [seconds, text] : durations) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(Downloader::DurationText(seconds), text);
    }
}

// A list fed at a steady pace, one reading a frame of 1/60 s.
class MeterRun {
public:
    explicit MeterRun(uint64_t total) : _total(total) {}
    void For(double seconds, double bytesPerSecond) {
        for (int frame = 0; frame < static_cast<int>(std::lround(seconds * 60)); ++frame) {
            _now += std::chrono::microseconds(16667);
            _done += static_cast<uint64_t>(bytesPerSecond / 60);
            meter.Sample(_now, {_done, _total});
        }
    }
    void Burst(uint64_t bytes) { _done += bytes; }
    void Back(uint64_t to) { _done = to; }
    DownloadMeter meter;

private:
    DownloadMeter::TimePoint _now{};
    uint64_t _done = 0;
    uint64_t _total;
};

TEST(DownloadMeterTest, SpeedAndTimeLeftComeOnceAWindowHasPassedAndFollowTheRateSmoothly) {
    MeterRun run(48023552);
    EXPECT_EQ(run.meter.Text(), "") << "nothing read yet";
    run.For(0.4, 3.0 * MiB);
    EXPECT_EQ(run.meter.speed(), std::nullopt);
    EXPECT_EQ(run.meter.secondsLeft(), std::nullopt) << "no time left without a speed";
    EXPECT_EQ(run.meter.Text(), "1.2 MB / 45.8 MB");

    run.For(4.6, 3.0 * MiB);
    ASSERT_TRUE(run.meter.speed());
    EXPECT_NEAR(*run.meter.speed(), 3.0 * MiB, 0.02 * MiB);
    EXPECT_EQ(run.meter.Text(), "15.0 MB / 45.8 MB \u00B7 3.0 MB/s \u00B7 11 s left");

    // A window that brought four times as much moves the speed a little way, not to its rate.
    run.Burst(9 * MiB / 2);
    run.For(0.5, 3.0 * MiB);
    const double afterBurst = *run.meter.speed();
    EXPECT_GT(afterBurst, 3.5 * MiB);
    EXPECT_LT(afterBurst, 6.0 * MiB);
    // Nothing for a second: slower, not stopped; a file tried again from its start (the bytes
    // go back) is no negative speed.
    run.For(1.0, 0);
    const double stalled = *run.meter.speed();
    EXPECT_GT(stalled, 1.0 * MiB);
    EXPECT_LT(stalled, afterBurst);
    run.Back(2 * MiB);
    run.For(0.5, 0);
    EXPECT_GE(*run.meter.speed(), 0.0);
    EXPECT_LT(*run.meter.speed(), stalled);
    EXPECT_TRUE(run.meter.secondsLeft());

    run.meter.Reset();
    EXPECT_EQ(run.meter.Text(), "");
    EXPECT_EQ(run.meter.speed(), std::nullopt);
}

TEST(DownloadMeterTest, AnUnknownTotalShowsNothingAndDoneNeverPassesTheTotal) {
    DownloadMeter meter;
    const DownloadMeter::TimePoint start{};
    meter.Sample(start, {0, 0});
    EXPECT_EQ(meter.Text(), "");
    meter.Sample(start + std::chrono::seconds(1), {4096, 2048});
    EXPECT_EQ(meter.Text(), "2.0 KB / 2.0 KB \u00B7 4.0 KB/s") << "nothing is left to time";
    meter.Sample(start + std::chrono::seconds(2), {4096, 4096});
    EXPECT_EQ(meter.secondsLeft(), std::nullopt);
}

}  // namespace
