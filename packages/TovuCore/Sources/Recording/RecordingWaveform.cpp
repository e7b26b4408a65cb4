/*
 * Computes a recording's bars and keeps them in a cache file. WaveformAccumulator takes runs of
 * samples, holds the loudest level per bucket, and finish scales those levels into a
 * RecordingWaveform. Reading the cache checks each value again, and anything unfit counts as no
 * cache, so a caller can recompute it.
 */
#include "TovuCore/Recording/RecordingWaveform.h"

#include "TovuCore/Recording/SpeakerVoiceprint.h"
#include "TovuCore/Recording/VaultStateFile.h"
#include "TovuPlatform/fs/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tovu {

namespace {

constexpr platform::JsonLimits waveformLimits{.maxBytes = 1024 * 1024, .maxDepth = 4};

// One bad peak rejects the whole waveform, since dropping it would shift the later bars along the
// time line.
std::optional<RecordingWaveform> decoded(const nlohmann::json& document) {
    if (!document.is_object()) return std::nullopt;
    const auto peaks = document.find("peaks");
    const auto duration = document.find("duration");
    const auto version = document.find("version");
    if (peaks == document.end() || duration == document.end() || version == document.end()) return std::nullopt;
    if (!peaks->is_array() || !duration->is_number() || !version->is_number_integer()) return std::nullopt;
    RecordingWaveform waveform;
    if (version->get<std::int64_t>() != RecordingWaveform::currentVersion) return std::nullopt;
    waveform.duration = duration->get<double>();
    if (!std::isfinite(waveform.duration) || waveform.duration < 0) return std::nullopt;
    waveform.peaks.reserve(peaks->size());
    for (const auto& peak : *peaks) {
        if (!peak.is_number()) return std::nullopt;
        const auto value = static_cast<float>(peak.get<double>());
        // Checked after narrowing to float, so the range holds for the value that is kept; the
        // negated form also turns away NaN.
        if (!(value >= 0 && value <= 1)) return std::nullopt;
        waveform.peaks.push_back(value);
    }
    return waveform;
}

}  // namespace

std::filesystem::path RecordingWaveform::cacheURL(const std::filesystem::path& folder) { return folder / fileName; }

std::optional<RecordingWaveform> RecordingWaveform::cached(const std::filesystem::path& folder) {
    const auto reading = VaultStateFile::read(cacheURL(folder), waveformLimits);
    if (!reading.document) return std::nullopt;
    return decoded(*reading.document);
}

void RecordingWaveform::cache(const std::filesystem::path& folder) const {
    try {
        nlohmann::json values = nlohmann::json::array();
        for (const float peak : peaks) values.push_back(jsonNumberForFloat(peak));
        const nlohmann::json document{{"peaks", std::move(values)}, {"duration", duration}, {"version", version}};
        platform::writeFileAtomically(cacheURL(folder), document.dump());
    } catch (const std::exception&) {
        // Derived data: the next lookup computes it again.
    }
}

// The bucket count is clamped twice because peaks_ is initialised before buckets_ and cannot read
// it; both must agree, as accept checks an index against buckets_ and then uses it on peaks_.
WaveformAccumulator::WaveformAccumulator(double duration, int buckets)
    : peaks_(static_cast<std::size_t>(std::max(buckets, 1)), 0.0f),
      duration_(duration >= 0 ? duration : 0),
      buckets_(std::max(buckets, 1)) {}

void WaveformAccumulator::accept(const float* samples, std::size_t count, double sampleRate, double startTime) {
    if (!(duration_ > 0) || !(sampleRate > 0) || count == 0) return;
    // Buckets per second: 5 buckets over 10 s give 0.5, so a sample at 3.9 s lands at 1.95, bucket
    // 1, and one at 10 s gives 5 and is dropped.
    const double scale = static_cast<double>(buckets_) / duration_;
    for (std::size_t i = 0; i < count; ++i) {
        // Worked out from the sample's index rather than by adding up steps, so rounding errors do
        // not build up over a long run.
        const double t = startTime + static_cast<double>(i) / sampleRate;
        // Must come before the truncation, which would pull a time just below 0 into bucket 0.
        if (!(t >= 0)) continue;
        const double index = std::trunc(scale * t);
        // Compared as a double, because a huge index could not be cast to an integer first.
        if (!(index < static_cast<double>(buckets_))) continue;
        const float level = std::fabs(samples[i]);
        auto& peak = peaks_[static_cast<std::size_t>(index)];
        if (level > peak) peak = level;
    }
}

// Reads the peaks without changing them, so more samples may be accepted and finish called again.
// Levels 0.1 and 0.4 become 0.25 and 1; a loudest level equal to the floor still counts as
// silence.
RecordingWaveform WaveformAccumulator::finish(float silenceFloor) const {
    RecordingWaveform waveform;
    waveform.duration = duration_;
    const float loudest = peaks_.empty() ? 0.0f : *std::max_element(peaks_.begin(), peaks_.end());
    if (loudest > silenceFloor) {
        waveform.peaks.reserve(peaks_.size());
        for (const float peak : peaks_) waveform.peaks.push_back(std::min(1.0f, peak / loudest));
    } else {
        waveform.peaks.assign(static_cast<std::size_t>(buckets_), 0.0f);
    }
    return waveform;
}

}  // namespace tovu
