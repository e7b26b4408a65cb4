/*
 * Builds, compares, blends and stores voice embeddings. make checks and scales raw values, and
 * averaged passes its blend back through it, so both yield unit-length prints for which one dot
 * product gives the distance. Prints read from JSON bypass make and keep whatever length they had,
 * which is why distance checks sizes itself.
 */
#include "TovuCore/Recording/SpeakerVoiceprint.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tovu {

std::optional<SpeakerVoiceprint> SpeakerVoiceprint::make(const std::vector<float>& values) {
    if (values.size() != dimensions) return std::nullopt;
    float sum = 0;
    for (const float value : values) {
        if (!std::isfinite(value)) return std::nullopt;
        sum += value * value;
    }
    const float norm = std::sqrt(sum);
    // Finite values can still overflow when squared, for instance 1e20, and the infinite norm
    // would scale everything to 0. The lower bound keeps near-silent input from being divided by
    // almost nothing.
    if (!(norm > 0.000001f) || std::isinf(norm)) return std::nullopt;
    std::vector<float> scaled;
    scaled.reserve(values.size());
    for (const float value : values) scaled.push_back(value / norm);
    return SpeakerVoiceprint(std::move(scaled));
}

SpeakerVoiceprint SpeakerVoiceprint::decoded(std::vector<float> values) { return SpeakerVoiceprint(std::move(values)); }

float SpeakerVoiceprint::distance(const SpeakerVoiceprint& other) const {
    // A stored print of another length matches nothing, and no read goes past either array.
    if (values_.size() != dimensions || other.values_.size() != dimensions)
        return std::numeric_limits<float>::infinity();
    const float* a = values_.data();
    const float* b = other.values_.data();
    float dot = 0;
    for (std::size_t i = 0; i < dimensions; ++i) dot += a[i] * b[i];
    // Rounding can put the result slightly below 0 for equal prints, so do not rely on it being
    // non-negative.
    return 1.0f - dot;
}

std::optional<SpeakerVoiceprint> SpeakerVoiceprint::averaged(const SpeakerVoiceprint& other, float weight) const {
    float w = weight;
    // NaN fails both comparisons and passes through, makes every blended value NaN, and is then
    // refused by make.
    if (w <= 0)
        w = 0;
    else if (w > 1)
        w = 1;
    const std::size_t count = std::min(values_.size(), other.values_.size());
    std::vector<float> blended(count);
    for (std::size_t i = 0; i < count; ++i) blended[i] = (1 - w) * values_[i] + w * other.values_[i];
    // Opposite prints at weight 0.5 cancel to zeros and give none, as does a shorter length other
    // than 256.
    return make(blended);
}

bool operator==(const SpeakerVoiceprint& a, const SpeakerVoiceprint& b) {
    return a.values_.size() == b.values_.size() && std::equal(a.values_.begin(), a.values_.end(), b.values_.begin());
}

double jsonNumberForFloat(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[64];
    // One byte is held back for the terminator that strtod needs.
    const auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    // For the float nearest 0.1 this gives the double 0.1, where plain widening would write
    // 0.10000000149011612.
    const double shortest = std::strtod(text, nullptr);
    // Narrowing the double can round twice; the exact widening is the fallback that never does.
    if (static_cast<float>(shortest) == value && std::signbit(static_cast<float>(shortest)) == std::signbit(value)) {
        return shortest;
    }
    return static_cast<double>(value);
}

void to_json(nlohmann::json& json, const SpeakerVoiceprint& print) {
    nlohmann::json values = nlohmann::json::array();
    auto& array = values.get_ref<nlohmann::json::array_t&>();
    array.reserve(print.values().size());
    for (const float value : print.values()) array.emplace_back(jsonNumberForFloat(value));
    json = nlohmann::json{{"values", std::move(values)}};
}

void from_json(const nlohmann::json& json, SpeakerVoiceprint& print) {
    const auto& values = json.at("values");
    if (!values.is_array()) throw nlohmann::json::type_error::create(302, "voiceprint values are not an array", &json);
    std::vector<float> read;
    read.reserve(values.size());
    for (const auto& value : values) {
        if (!value.is_number())
            throw nlohmann::json::type_error::create(302, "voiceprint value is not a number", &json);
        read.push_back(static_cast<float>(value.get<double>()));
    }
    // Assigned last, so a value that throws above leaves print unchanged.
    print = SpeakerVoiceprint::decoded(std::move(read));
}

namespace SpeakerRecognition {

// The bounds are exclusive: exactly 0.65 is uncertain and exactly 0.75 unknown.
Verdict verdict(float distance) {
    if (distance < 0.65f) return Verdict::recognized;
    if (distance < 0.75f) return Verdict::uncertain;
    return Verdict::unknown;
}

}  // namespace SpeakerRecognition

}  // namespace tovu
