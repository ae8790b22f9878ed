#include "loading/DownloadMeter.h"

#include <cmath>
#include <cstdio>

namespace Downloader {

void DownloadMeter::Sample(TimePoint now, ByteProgress bytes) {
    _bytes = bytes;
    if (!_windowStart) {
        _windowStart = now;
        _windowBytes = bytes.done;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - *_windowStart).count();
    if (seconds < std::chrono::duration<double>(Window).count()) {
        // Bytes that went back (a retry from the start) count from where they are now.
        if (bytes.done < _windowBytes) _windowBytes = bytes.done;
        return;
    }
    const double rate =
        bytes.done > _windowBytes ? static_cast<double>(bytes.done - _windowBytes) / seconds : 0.0;
    if (!_speed) {
        _speed = rate;
    } else {
        // Exponential smoothing over time, whatever the length of the window (a long frame is
        // one long window, weighed by its length).
        const double weight = 1.0 - std::exp(-seconds / SmoothingSeconds);
        *_speed += weight * (rate - *_speed);
    }
    _windowStart = now;
    _windowBytes = bytes.done;
}

std::optional<uint64_t> DownloadMeter::secondsLeft() const {
    // Below a byte a second there is no useful figure to give.
    if (!_speed || *_speed < 1.0 || _bytes.done >= _bytes.total) return std::nullopt;
    return static_cast<uint64_t>(
        std::ceil(static_cast<double>(_bytes.total - _bytes.done) / *_speed));
}

std::string DownloadMeter::Text() const {
    if (_bytes.total == 0) return {};
    // Never more done than the total, whatever a server announced.
    std::string text =
        ByteText(std::min(_bytes.done, _bytes.total)) + " / " + ByteText(_bytes.total);
    if (_speed) text += " \u00B7 " + ByteText(static_cast<uint64_t>(*_speed)) + "/s";
    if (const std::optional<uint64_t> left = secondsLeft())
        text += " \u00B7 " + DurationText(*left) + " left";
    return text;
}

std::string ByteText(uint64_t bytes) {
    constexpr double KB = 1024.0, MB = KB * 1024.0, GB = MB * 1024.0;
    const auto value = static_cast<double>(bytes);
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (value < MB)
        std::snprintf(text, sizeof text, "%.1f KB", value / KB);
    else if (value < GB)
        std::snprintf(text, sizeof text, "%.1f MB", value / MB);
    else
        std::snprintf(text, sizeof text, "%.2f GB", value / GB);
    return text;
}

std::string DurationText(uint64_t seconds) {
    if (seconds < 100) return std::to_string(seconds) + " s";
    const uint64_t minutes = (seconds + 59) / 60;
    if (minutes < 100) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace Downloader
