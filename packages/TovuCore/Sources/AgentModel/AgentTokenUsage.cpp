/*
 * Reads token counts from two JSON shapes with different strictness. A usage object from a model
 * response is read leniently and may yield no result, while the stored form written by to_json
 * must hold all four counts as integers or reading throws.
 */
#include "TovuCore/AgentModel/AgentTokenUsage.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

// None covers a non-object, a missing key and a value that is not a whole number alike, so callers
// need no separate checks.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    // A whole number written with a fraction part (40.0) still counts.
    if (found->is_number_float()) {
        double value = found->get<double>();
        // The cast drops the fraction, so 40.0 compares equal and gives 40, while 40.5 is compared
        // with 40 and gives none.
        if (value == static_cast<double>(static_cast<std::int64_t>(value))) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

// Breakdowns are optional: a missing object or an unusable count reads as 0 and does not discard
// the totals.
std::int64_t detail(const nlohmann::json& usage, const char* object, const char* key) {
    auto found = usage.find(object);
    if (found == usage.end()) {
        return 0;
    }
    return integerMember(*found, key).value_or(0);
}

// Stricter than integerMember: 40.0 throws here, as does a missing key.
std::int64_t requiredInteger(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be an integer", &json);
    }
    return value.get<std::int64_t>();
}

}  // namespace

std::optional<AgentTokenUsage> AgentTokenUsage::fromResponsesUsage(const nlohmann::json* usage) {
    if (usage == nullptr || !usage->is_object() || usage->empty()) {
        return std::nullopt;
    }
    auto input = integerMember(*usage, "input_tokens");
    auto output = integerMember(*usage, "output_tokens");
    // Both totals are needed, so a usage with only one of them counts as no usage.
    if (!input || !output) {
        return std::nullopt;
    }
    return AgentTokenUsage{*input, detail(*usage, "input_tokens_details", "cached_tokens"), *output,
                           detail(*usage, "output_tokens_details", "reasoning_tokens")};
}

void to_json(nlohmann::json& json, const AgentTokenUsage& usage) {
    json = nlohmann::json{{"input", usage.input},
                          {"cachedInput", usage.cachedInput},
                          {"output", usage.output},
                          {"reasoning", usage.reasoning}};
}

void from_json(const nlohmann::json& json, AgentTokenUsage& usage) {
    usage.input = requiredInteger(json, "input");
    usage.cachedInput = requiredInteger(json, "cachedInput");
    usage.output = requiredInteger(json, "output");
    usage.reasoning = requiredInteger(json, "reasoning");
}

}  // namespace tovu
