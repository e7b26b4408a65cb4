/*
 * Loads a decoder's weights by tensor name into one Layer per block and works out the rotary
 * frequencies that a session turns into cosines and sines. The constructor does all the loading,
 * and after it only the thread pool can be replaced. Shapes are passed as rows by columns, output
 * width first, which is the layout the session's products rely on. Optional tensors that the
 * configuration rules out stay empty buffers, and the session tests their size before using them.
 */
#include "Runtime/DecoderModel.h"

#include <cmath>
#include <numbers>
#include "Runtime/Blas.h"

#include "Runtime/TensorConversion.h"

namespace tovu::vesk {

namespace {

// Entry i starts as ropeTheta to the power -2i / headDim. With ropeTheta 10,000 and headDim 128 it
// falls from 1 at i = 0 to about 0.000115 at i = 63. Scaling then changes each entry on its own.
std::vector<double> rotaryFrequencies(const ModelConfig& config) {
    const int half = config.headDim / 2;
    std::vector<double> frequencies(std::size_t(half), 0.0);
    for (int i = 0; i < half; ++i) {
        double frequency = std::pow(config.ropeTheta, -2.0 * i / config.headDim);
        if (config.ropeScaling) {
            const RopeScaling& scaling = *config.ropeScaling;
            if (scaling.kind == RopeScaling::Kind::Linear) {
                // Dividing each frequency by the factor gives the same angles as dividing each
                // position by it.
                frequency /= scaling.factor;
            } else {
                // Long wavelengths are stretched by the factor, short ones kept, and the band
                // between blended.
                const double wavelength = 2 * std::numbers::pi / frequency;
                // The lower frequency factor gives the longer wavelength. An original context of
                // 8,192 with factors 1 and 4 puts the blended band between wavelengths 2,048 and
                // 8,192.
                const double lowWavelength = scaling.originalContextLength / scaling.lowFrequencyFactor;
                const double highWavelength = scaling.originalContextLength / scaling.highFrequencyFactor;
                if (wavelength > lowWavelength) {
                    frequency /= scaling.factor;
                } else if (wavelength >= highWavelength) {
                    // Runs from 0 at the long end of the band to 1 at the short end, so the blend
                    // meets both neighbours without a jump. In the example above, wavelength 4,096
                    // gives (2 - 1) / (4 - 1) = 1/3, and a scaling factor of 8 then leaves (2/3) /
                    // 8 + 1/3 = 5/12 of the frequency.
                    const double smooth = (scaling.originalContextLength / wavelength - scaling.lowFrequencyFactor) /
                                          (scaling.highFrequencyFactor - scaling.lowFrequencyFactor);
                    frequency = (1 - smooth) * frequency / scaling.factor + smooth * frequency;
                }
            }
        }
        frequencies[std::size_t(i)] = frequency;
    }
    return frequencies;
}

}  // namespace

DecoderModel::DecoderModel(const ModelConfig& config, std::shared_ptr<const WeightStore> weights)
    : config_(config), weights_(std::move(weights)) {
    // Read through the member, because the parameter has been moved from and is null by now.
    const WeightStore& store = *weights_;
    const int hidden = config.hiddenSize;
    // The heads' total width need not equal the hidden size, and key and value rows are narrower
    // when several query heads share one: 16 query heads and 4 key-value heads of 128 give 2,048
    // and 512.
    const int queryWidth = config.headCount * config.headDim;
    const int keyWidth = config.keyValueHeadCount * config.headDim;
    embedding_ = LinearWeight::load(store, "model.embed_tokens", config.vocabSize, hidden, config);
    tiedHead_ = config.tieWordEmbeddings;
    if (!tiedHead_) {
        head_ = LinearWeight::load(store, "lm_head", config.vocabSize, hidden, config);
    }
    finalNorm_ = loadVector(store, "model.norm.weight", hidden);
    for (int index = 0; index < config.layerCount; ++index) {
        const std::string prefix = "model.layers." + std::to_string(index) + ".";
        const std::string attention = prefix + "self_attn.";
        const std::string mlp = prefix + "mlp.";
        Layer layer;
        layer.inputNorm = loadVector(store, prefix + "input_layernorm.weight", hidden);
        layer.postAttentionNorm = loadVector(store, prefix + "post_attention_layernorm.weight", hidden);
        layer.query = LinearWeight::load(store, attention + "q_proj", queryWidth, hidden, config);
        layer.key = LinearWeight::load(store, attention + "k_proj", keyWidth, hidden, config);
        layer.value = LinearWeight::load(store, attention + "v_proj", keyWidth, hidden, config);
        layer.output = LinearWeight::load(store, attention + "o_proj", hidden, queryWidth, config);
        layer.gate = LinearWeight::load(store, mlp + "gate_proj", config.intermediateSize, hidden, config);
        layer.up = LinearWeight::load(store, mlp + "up_proj", config.intermediateSize, hidden, config);
        layer.down = LinearWeight::load(store, mlp + "down_proj", hidden, config.intermediateSize, config);
        // These norms are one head long, since attention applies them to each head's vector
        // separately.
        if (config.architecture == ModelConfig::Architecture::Qwen3) {
            layer.queryNorm = loadVector(store, attention + "q_norm.weight", config.headDim);
            layer.keyNorm = loadVector(store, attention + "k_norm.weight", config.headDim);
        }
        if (config.attentionBias) {
            layer.queryBias = loadVector(store, attention + "q_proj.bias", queryWidth);
            layer.keyBias = loadVector(store, attention + "k_proj.bias", keyWidth);
            layer.valueBias = loadVector(store, attention + "v_proj.bias", keyWidth);
        }
        if (config.outputBias) {
            layer.outputBias = loadVector(store, attention + "o_proj.bias", hidden);
        }
        if (config.mlpBias) {
            layer.gateBias = loadVector(store, mlp + "gate_proj.bias", config.intermediateSize);
            layer.upBias = loadVector(store, mlp + "up_proj.bias", config.intermediateSize);
            layer.downBias = loadVector(store, mlp + "down_proj.bias", hidden);
        }
        layers_.push_back(std::move(layer));
    }
    inverseFrequencies_ = rotaryFrequencies(config);
    threads_ = std::make_unique<ThreadPool>(ThreadPool::defaultSize());
    // Our pool spreads the work; each OpenBLAS call inside one of its jobs stays on its thread.
    blas().setThreadCount(1);
}

// The new pool is built before the old one is destroyed, so a throw here leaves the old pool in
// place. References taken from threads() earlier dangle after the swap.
void DecoderModel::useThreads(int count) const { threads_ = std::make_unique<ThreadPool>(count); }

// Counts the head and seven matrices per layer. The single embedding row looked up for the token,
// the norms and the biases are left out.
std::size_t DecoderModel::bytesReadPerToken() const {
    std::size_t bytes = head().bytesRead();
    for (const Layer& layer : layers_) {
        for (const LinearWeight* weight :
             {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down}) {
            bytes += weight->bytesRead();
        }
    }
    return bytes;
}

}  // namespace tovu::vesk
