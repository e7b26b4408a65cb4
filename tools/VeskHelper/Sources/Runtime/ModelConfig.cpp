/*
 * Turns a model folder's JSON settings into checked decoder settings. Loading settles the
 * architecture first, because later defaults depend on it, then reads sizes, rotary settings, bias
 * flags, stop ids and quantization. Sizes that are missing or out of range throw, while many
 * optional values fall back to a default when absent or of the wrong type. The quantization lookup
 * afterwards answers for a single layer, with its own entry taking precedence over the model's.
 */
#include "Runtime/ModelConfig.h"

#include <nlohmann/json.hpp>

#include "Runtime/ModelFile.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

using Json = nlohmann::json;

// Bound on every size and product of sizes, far above any model this helper can hold, so that
// sizes computed from the configuration never overflow.
constexpr std::int64_t largestSize = std::int64_t(1) << 24;

// The range is checked on the 64-bit value before it is narrowed, so a value that passes fits an
// int. Zero is refused too, which lets callers divide by the result.
int requiredSize(const Json& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end() || !found->is_number_integer() || found->get<std::int64_t>() <= 0 ||
        found->get<std::int64_t>() > largestSize) {
        throw VeskError(std::string("The model configuration has no valid \"") + key + "\".");
    }
    return found->get<int>();
}

// Accepts a single id or a list, as both forms occur. Entries that are not integers are skipped,
// and any other kind of value gives an empty list.
std::vector<std::int64_t> tokenIds(const Json& value) {
    std::vector<std::int64_t> ids;
    if (value.is_number_integer()) {
        ids.push_back(value.get<std::int64_t>());
    } else if (value.is_array()) {
        for (const auto& id : value) {
            if (id.is_number_integer()) {
                ids.push_back(id.get<std::int64_t>());
            }
        }
    }
    return ids;
}

// Settings absent from `value` come from `fallback`: {"bits": 8} over a fallback of 4 bits in
// groups of 64 gives 8 bits in groups of 64. A missing mode counts as affine.
Quantization quantizationFrom(const Json& value, const Quantization& fallback) {
    Quantization quantization = fallback;
    if (const auto* mode = find(value, "mode"); mode != nullptr && *mode != "affine") {
        throw VeskError("The model uses the quantization mode " + describe(*mode) + ", which this helper cannot run.");
    }
    if (const auto groupSize = value.find("group_size"); groupSize != value.end()) {
        // A value that is not an integer becomes 0, which the checks below turn into an error
        // instead of silently using the fallback.
        quantization.groupSize = groupSize->is_number_integer() ? groupSize->get<int>() : 0;
    }
    if (const auto bits = value.find("bits"); bits != value.end()) {
        quantization.bits = bits->is_number_integer() ? bits->get<int>() : 0;
    }
    if (quantization.bits != 4 && quantization.bits != 8) {
        throw VeskError("The model is quantized to " + std::to_string(quantization.bits) +
                        " bits; this helper runs 4-bit and 8-bit models.");
    }
    // With multiples of 32, a group fills whole 32-bit words at either width: 32 values take 4
    // words at 4 bits and 8 words at 8 bits.
    if (quantization.groupSize <= 0 || quantization.groupSize % 32 != 0) {
        throw VeskError("The model's quantization group size " + std::to_string(quantization.groupSize) +
                        " is not supported.");
    }
    return quantization;
}

RopeScaling ropeScalingFrom(const Json& value) {
    // Stands in for a missing type as JSON null, so it matches no supported name and the error
    // message reads "null".
    static const Json none;
    const Json* type = find(value, "rope_type");
    if (type == nullptr) {
        type = find(value, "type");
    }
    if (type == nullptr) {
        type = &none;
    }
    // Missing keys and values that are not numbers both give the fallback.
    const auto number = [&](const char* key, double fallback) {
        const auto found = value.find(key);
        return found != value.end() && found->is_number() ? found->get<double>() : fallback;
    };
    RopeScaling scaling;
    scaling.factor = number("factor", 1.0);
    if (*type == "linear") {
        scaling.kind = RopeScaling::Kind::Linear;
    } else if (*type == "llama3") {
        scaling.kind = RopeScaling::Kind::Llama3;
        scaling.lowFrequencyFactor = number("low_freq_factor", 1.0);
        scaling.highFrequencyFactor = number("high_freq_factor", 4.0);
        scaling.originalContextLength = number("original_max_position_embeddings", 8192.0);
    } else {
        throw VeskError("The model's rotary scaling " + describe(*type) + " is not supported.");
    }
    // Checked after the branches because both kinds use the factor.
    if (scaling.factor <= 0) {
        throw VeskError("The model's rotary scaling factor is not positive.");
    }
    return scaling;
}

}  // namespace

ModelConfig ModelConfig::load(const std::filesystem::path& folder) {
    std::string problem;
    const auto config = readModelJson(folder / "config.json", smallJsonBytes, problem);
    if (!config || !config->is_object()) {
        // The reason is added only when reading failed; a file that parses to something other than
        // an object has no `problem` to report.
        throw VeskError("The model folder " + folder.string() + " has no readable config.json" +
                        (config ? std::string() : " (" + problem + ")") + ".");
    }
    ModelConfig result;
    static const Json none;
    const Json* modelType = find(*config, "model_type");
    if (modelType == nullptr) {
        modelType = &none;
    }
    if (*modelType == "qwen3") {
        result.architecture = Architecture::Qwen3;
    } else if (*modelType == "qwen2") {
        result.architecture = Architecture::Qwen2;
    } else if (*modelType == "llama") {
        result.architecture = Architecture::Llama;
    } else {
        throw VeskError("The model type " + describe(*modelType) +
                        " is not supported; this helper runs qwen3, qwen2 and llama models.");
    }
    result.hiddenSize = requiredSize(*config, "hidden_size");
    result.intermediateSize = requiredSize(*config, "intermediate_size");
    result.layerCount = requiredSize(*config, "num_hidden_layers");
    result.headCount = requiredSize(*config, "num_attention_heads");
    result.vocabSize = requiredSize(*config, "vocab_size");
    // Without the key, each attention head has its own key and value head.
    result.keyValueHeadCount =
        config->contains("num_key_value_heads") ? requiredSize(*config, "num_key_value_heads") : result.headCount;
    // A null head_dim counts as absent, and the size is then derived: 4096 hidden over 32 heads
    // gives 128.
    result.headDim = config->contains("head_dim") && !(*config)["head_dim"].is_null()
                         ? requiredSize(*config, "head_dim")
                         : result.hiddenSize / result.headCount;
    result.contextLength =
        config->contains("max_position_embeddings") ? requiredSize(*config, "max_position_embeddings") : 32768;
    // Query heads are shared out evenly over the key/value heads, so 32 and 8 fit, four to one,
    // while 32 and 6 do not. The head size must be even because rotary embeddings turn values in
    // pairs. The product is taken in 64 bits, as two sizes at their bound would overflow an int.
    if (result.headCount % result.keyValueHeadCount != 0 || result.headDim % 2 != 0 ||
        std::int64_t(result.headCount) * result.headDim > largestSize) {
        throw VeskError("The model configuration has an attention layout that does not add up.");
    }
    const auto number = [&](const char* key, double fallback) {
        const auto found = config->find(key);
        return found != config->end() && found->is_number() ? found->get<double>() : fallback;
    };
    result.rmsNormEps = number("rms_norm_eps", 1e-6);
    result.ropeTheta = number("rope_theta", 10000.0);
    // A missing or null entry leaves ropeScaling empty, meaning no scaling; an object must name a
    // supported type or loading fails.
    if (const auto scaling = config->find("rope_scaling"); scaling != config->end() && scaling->is_object()) {
        result.ropeScaling = ropeScalingFrom(*scaling);
    }
    // Applies only when the file does not state the flag: qwen3 then gets a separate output
    // matrix, qwen2 and llama share the embedding's.
    const bool tiedByDefault = result.architecture != Architecture::Qwen3;
    result.tieWordEmbeddings = flagAt(*config, "tie_word_embeddings", tiedByDefault);
    switch (result.architecture) {
        case Architecture::Qwen2:
            // Set whatever "attention_bias" says, and outputBias keeps its default of false,
            // whereas the other two architectures take both flags from that one key.
            result.attentionBias = true;
            break;
        case Architecture::Qwen3:
            result.attentionBias = result.outputBias = flagAt(*config, "attention_bias", false);
            break;
        case Architecture::Llama:
            result.attentionBias = result.outputBias = flagAt(*config, "attention_bias", false);
            result.mlpBias = flagAt(*config, "mlp_bias", false);
            break;
    }
    if (const auto eos = config->find("eos_token_id"); eos != config->end()) {
        result.eosTokenIds = tokenIds(*eos);
    }
    // Generation settings name the ids the model was tuned to stop on; a missing or broken file
    // leaves those of config.json.
    if (const auto generation = readModelJson(folder / "generation_config.json", smallJsonBytes, problem);
        generation && generation->is_object() && generation->contains("eos_token_id")) {
        // An empty result, such as from a null entry, must not wipe out the ids already taken from
        // config.json.
        if (auto ids = tokenIds((*generation)["eos_token_id"]); !ids.empty()) {
            result.eosTokenIds = std::move(ids);
        }
    }
    // "quantization" wins whenever the key is present, even if its value is not an object;
    // "quantization_config" is looked at only without it.
    const auto quantization =
        config->contains("quantization") ? config->find("quantization") : config->find("quantization_config");
    if (quantization != config->end() && quantization->is_object()) {
        result.quantization = quantizationFrom(*quantization, Quantization{});
        // Per-layer entries sit beside the general settings under the layer's path. An object
        // overrides the model's values, false marks the layer as dense, and plain settings such as
        // "bits" match neither case.
        for (const auto& [key, value] : quantization->items()) {
            if (value.is_object()) {
                // The model's own settings are the fallback here, so they have to be stored before
                // this loop runs.
                result.quantizationOverrides[key] = quantizationFrom(value, *result.quantization);
            } else if (value.is_boolean() && !value.get<bool>()) {
                result.quantizationOverrides[key] = std::nullopt;
            }
        }
    }
    return result;
}

// An override that is found but empty is returned as it is, so a layer marked false does not fall
// through to the model's quantization. The path must match the key exactly.
std::optional<Quantization> ModelConfig::quantizationOf(const std::string& path) const {
    if (const auto found = quantizationOverrides.find(path); found != quantizationOverrides.end()) {
        return found->second;
    }
    return quantization;
}

}  // namespace tovu::vesk
