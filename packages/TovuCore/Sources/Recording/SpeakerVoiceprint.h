#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tovu {

// A speaker's voice as a 256-value embedding scaled to unit length, so that two voices compare
// by their dot product. Prints made by the initialiser always hold 256 finite values; a decoded
// print holds exactly what was stored (bit for bit), whatever its length, and one whose length is
// not 256 is at distance +infinity from everything.
class SpeakerVoiceprint {
public:
    static constexpr std::size_t dimensions = 256;

    // An empty print, which matches nothing; what a reader fills in.
    SpeakerVoiceprint() = default;

    // None unless there are exactly 256 finite values whose norm (summed in single precision, in
    // element order) is above 1e-6 and finite; otherwise the values divided by their norm.
    static std::optional<SpeakerVoiceprint> make(const std::vector<float>& values);

    // The values exactly as stored, unchecked: what the JSON reader uses.
    static SpeakerVoiceprint decoded(std::vector<float> values);

    const std::vector<float>& values() const { return values_; }

    // 1 minus the dot product over the 256 values of each print: about 0 for the same voice,
    // 1 for unrelated ones, 2 for opposite ones. +infinity when either print has another length.
    float distance(const SpeakerVoiceprint& other) const;

    // (1 - w) * this + w * other over the shorter length, renormalised through make(); the weight
    // is clamped to 0...1 (NaN stays and yields none). None when the blend has no direction.
    std::optional<SpeakerVoiceprint> averaged(const SpeakerVoiceprint& other, float weight) const;

    // Same length and every pair equal as floats (0 equals -0, NaN equals nothing).
    friend bool operator==(const SpeakerVoiceprint& a, const SpeakerVoiceprint& b);

private:
    explicit SpeakerVoiceprint(std::vector<float> values) : values_(std::move(values)) {}
    std::vector<float> values_;
};

// {"values": [...]}; each number is written in the shortest form that reads back as the same
// float. Reading refuses a missing "values" or one that is not an array of numbers, and checks
// nothing else.
void to_json(nlohmann::json& json, const SpeakerVoiceprint& print);
void from_json(const nlohmann::json& json, SpeakerVoiceprint& print);

// The JSON number for a float: the shortest decimal that reads back as the same float, also when
// read as a double first (as JSON readers do) and then narrowed.
double jsonNumberForFloat(float value);

namespace SpeakerRecognition {

// Distances below this are one voice.
inline constexpr float sameVoice = 0.65f;
// Distances below this blend a newly enrolled print into a known speaker's profile.
inline constexpr float profileUpdate = 0.45f;

enum class Verdict { recognized, uncertain, unknown };

// Below 0.65 recognised, below 0.75 uncertain, else (NaN included) unknown.
Verdict verdict(float distance);

// The candidate nearest to the print and its distance, no threshold applied; on equal distances
// the one met first in the map's order. None for no candidates.
template <typename Map>
std::optional<std::pair<typename Map::key_type, float>> nearest(const SpeakerVoiceprint& print, const Map& candidates) {
    std::optional<std::pair<typename Map::key_type, float>> best;
    for (const auto& [id, candidate] : candidates) {
        const float distance = print.distance(candidate);
        if (!best || distance < best->second) best.emplace(id, distance);
    }
    return best;
}

}  // namespace SpeakerRecognition

}  // namespace tovu
