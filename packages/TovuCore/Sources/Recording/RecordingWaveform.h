#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// A recording's bars: one peak level per equal slice of its time line, the loudest slice at 1.
// Kept as "waveform.json" in the session folder, derived data that may be rebuilt at any time.
struct RecordingWaveform {
    static constexpr int currentVersion = 1;
    static constexpr int defaultBuckets = 220;
    static constexpr std::string_view fileName = "waveform.json";

    std::vector<float> peaks;
    double duration = 0;
    int version = currentVersion;

    bool isEmpty() const { return !(duration > 0) || peaks.empty(); }

    static std::filesystem::path cacheURL(const std::filesystem::path& folder);

    // The folder's stored waveform when it decodes, says version 1 and holds sound values: at most
    // 1 MiB, finite numbers, a duration of at least 0 and peaks within 0...1. None otherwise.
    static std::optional<RecordingWaveform> cached(const std::filesystem::path& folder);

    // Writes "waveform.json" compactly and atomically; a failure is dropped (the file is derived).
    void cache(const std::filesystem::path& folder) const;

    friend bool operator==(const RecordingWaveform&, const RecordingWaveform&) = default;
};

// Reduces samples placed on a time line to the loudest absolute value per bucket. Runs may
// arrive in any order, overlap or leave gaps.
class WaveformAccumulator {
public:
    // At least one bucket; a negative or NaN duration becomes 0 (then nothing is accepted).
    WaveformAccumulator(double duration, int buckets);

    // The first sample lies at `startTime` seconds, each next one 1/sampleRate later. Samples
    // before 0 or at or after the duration are dropped.
    void accept(const float* samples, std::size_t count, double sampleRate, double startTime);
    void accept(const std::vector<float>& samples, double sampleRate, double startTime) {
        accept(samples.data(), samples.size(), sampleRate, startTime);
    }

    // Peaks divided by the loudest, so it is exactly 1; all zeros when nothing rose above
    // `silenceFloor`.
    RecordingWaveform finish(float silenceFloor) const;

    const std::vector<float>& peaks() const { return peaks_; }
    double duration() const { return duration_; }
    int buckets() const { return buckets_; }

private:
    std::vector<float> peaks_;
    double duration_;
    int buckets_;
};

}  // namespace tovu
