#pragma once

#include <memory>
#include <vector>

#include "Runtime/FloatBuffer.h"
#include "Runtime/LinearWeight.h"
#include "Runtime/ModelConfig.h"
#include "Runtime/SafeTensors.h"
#include "Runtime/ThreadPool.h"

namespace tovu::vesk {

// The weights of a decoder-only transformer of the qwen3, qwen2 or llama kind: token embedding,
// layers of grouped-query attention with rotary positions and a SwiGLU feed-forward part, a
// final RMS norm and the output head (the embedding itself when the two are tied).
class DecoderModel {
public:
    struct Layer {
        FloatBuffer inputNorm;
        FloatBuffer postAttentionNorm;
        FloatBuffer queryNorm;  // per head, qwen3 only
        FloatBuffer keyNorm;
        LinearWeight query, key, value, output, gate, up, down;
        FloatBuffer queryBias, keyBias, valueBias, outputBias, gateBias, upBias, downBias;
    };

    // Builds the model from the folder's weights; the store must outlive the model.
    // Throws VeskError when a weight is missing or does not fit the configuration.
    DecoderModel(const ModelConfig& config, std::shared_ptr<const WeightStore> weights);

    const ModelConfig& config() const { return config_; }
    const std::vector<Layer>& layers() const { return layers_; }
    const LinearWeight& embedding() const { return embedding_; }
    const LinearWeight& head() const { return tiedHead_ ? embedding_ : head_; }
    const FloatBuffer& finalNorm() const { return finalNorm_; }
    // Rotary inverse frequencies, one per pair of a head's dimensions.
    const std::vector<double>& inverseFrequencies() const { return inverseFrequencies_; }
    ThreadPool& threads() const { return *threads_; }
    // Replaces the pool with one of `count` threads, for measurements at a given thread count.
    // Not while a session computes; a session made before keeps working only with as many
    // threads as it was made for, or fewer.
    void useThreads(int count) const;
    // Bytes of weights read to decode one token.
    std::size_t bytesReadPerToken() const;

private:
    ModelConfig config_;
    std::shared_ptr<const WeightStore> weights_;
    LinearWeight embedding_;
    LinearWeight head_;
    bool tiedHead_ = false;
    FloatBuffer finalNorm_;
    std::vector<Layer> layers_;
    std::vector<double> inverseFrequencies_;
    mutable std::unique_ptr<ThreadPool> threads_;
};

}  // namespace tovu::vesk
