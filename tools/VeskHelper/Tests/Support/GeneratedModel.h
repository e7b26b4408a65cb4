#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovu::vesk::testing {

// A model folder written by a test or benchmark: tiny by default (two layers, hidden size 64, four
// query and two key-value heads of 32 dimensions, a 280-token vocabulary), with a byte-level BPE
// tokenizer of 256 byte tokens, a few merges and the chat tokens. Weights are pseudo-random from
// `seed`, so a folder written twice is the same byte for byte.
struct GeneratedModel {
    int hiddenSize = 64;
    int intermediateSize = 128;
    int layerCount = 2;
    int headCount = 4;
    int keyValueHeadCount = 2;
    int headDim = 32;
    int vocabSize = 280;

    std::string modelType = "qwen3";
    int bits = 0;  // 0 keeps float weights; 4 or 8 quantizes every linear layer
    int groupSize = 64;
    std::string floatType = "F32";  // F32, F16 or BF16: float weights, scales and biases
    bool tied = false;
    bool sharded = false;
    bool generationConfig = true;
    int contextLength = 1024;
    std::uint64_t seed = 1;
    std::string tokenizerClass = "Qwen2Tokenizer";

    // "<|endoftext|>" ends generation by config.json; "<|im_end|>" and it by generation_config.json.
    static constexpr int endOfText = 268;
    static constexpr int imStart = 269;
    static constexpr int imEnd = 270;

    void write(const std::filesystem::path& folder) const;
};

// The shapes of a 0.6B-parameter Qwen3, quantized to 8 bits in groups of 64 with a tied head.
GeneratedModel qwen3SmallShapes();

// A safetensors file from named tensors given as raw little-endian bytes.
struct RawTensor {
    std::string name;
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::string bytes;
};
void writeSafeTensors(const std::filesystem::path& path, const std::vector<RawTensor>& tensors);

}  // namespace tovu::vesk::testing
