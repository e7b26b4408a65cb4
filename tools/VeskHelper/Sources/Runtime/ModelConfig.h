#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovu::vesk {

// How a quantized linear layer or embedding packs its weights: affine groups of `groupSize`
// values, `bits` wide, packed low bits first into 32-bit words; w = scale * q + bias.
struct Quantization {
    int groupSize = 64;
    int bits = 8;
};

// Frequency scaling of rotary position embeddings.
struct RopeScaling {
    enum class Kind { Linear, Llama3 };
    Kind kind = Kind::Linear;
    double factor = 1.0;
    double lowFrequencyFactor = 1.0;
    double highFrequencyFactor = 4.0;
    double originalContextLength = 8192.0;
};

// The decoder settings of "config.json", with the end-of-sequence ids that
// "generation_config.json" may replace.
struct ModelConfig {
    enum class Architecture { Qwen3, Qwen2, Llama };

    Architecture architecture = Architecture::Qwen3;
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layerCount = 0;
    int headCount = 0;
    int keyValueHeadCount = 0;
    int headDim = 0;
    int vocabSize = 0;
    int contextLength = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 10000.0;
    std::optional<RopeScaling> ropeScaling;
    bool tieWordEmbeddings = false;
    bool attentionBias = false;  // q, k and v projections carry a bias
    bool outputBias = false;     // the attention output projection carries a bias
    bool mlpBias = false;
    std::vector<std::int64_t> eosTokenIds;
    std::optional<Quantization> quantization;
    // Per-layer settings that differ from `quantization`; a missing value keeps the layer dense.
    std::map<std::string, std::optional<Quantization>> quantizationOverrides;

    // Reads the folder's configuration files. Throws VeskError with a sentence for the host.
    static ModelConfig load(const std::filesystem::path& folder);

    // The quantization of the layer whose weight tensors start with `path`, if it is quantized.
    std::optional<Quantization> quantizationOf(const std::string& path) const;
};

}  // namespace tovu::vesk
