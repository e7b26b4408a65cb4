#include "Runtime/InferenceSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cblas.h>

#include "Runtime/Kernels.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

// Rows of a weight that one parallel job multiplies during decoding and during prefill.
constexpr int decodeRowsPerJob = 16;
constexpr int prefillRowsPerJob = 64;
// Query rows whose attention one prefill job computes.
constexpr int queryRowsPerJob = 32;
// Smallest quantization group, which bounds the number of group sums of an input.
constexpr int smallestGroup = 32;
constexpr int maximumProjections = 3;

int widestInput(const ModelConfig& config) {
    return std::max({config.hiddenSize, config.intermediateSize, config.headCount * config.headDim});
}

// The floats of every buffer a session allocates, so that sizing a session and making one agree.
struct BufferPlan {
    BufferPlan(const ModelConfig& config, int capacity) {
        const std::size_t slice = std::size_t(std::min(InferenceSession::prefillSlice, capacity));
        cache = std::size_t(config.layerCount) * std::size_t(config.keyValueHeadCount) * std::size_t(capacity) *
                std::size_t(config.headDim);
        hidden = slice * std::size_t(config.hiddenSize);
        query = slice * std::size_t(config.headCount * config.headDim);
        key = slice * std::size_t(config.keyValueHeadCount * config.headDim);
        intermediate = slice * std::size_t(config.intermediateSize);
        rotary = slice * std::size_t(config.headDim / 2);
        logits = std::size_t(config.vocabSize);
        groupSums = std::size_t(maximumProjections * widestInput(config) / smallestGroup);
        workerScratch = std::max(std::size_t(prefillRowsPerJob) * std::size_t(widestInput(config)),
                                 std::size_t(queryRowsPerJob) * std::size_t(capacity));
    }

    // Keys and values; hidden, normed and residual rows; queries and attended rows; new keys and
    // values; gate and up rows; cosines and sines.
    std::size_t floats(int threads) const {
        return 2 * cache + 3 * hidden + 2 * query + 2 * key + 2 * intermediate + 2 * rotary + logits + groupSums +
               std::size_t(threads) * workerScratch;
    }

    std::size_t cache, hidden, query, key, intermediate, rotary, logits, groupSums, workerScratch;
};

void softmax(float* values, int count) {
    const float highest = *std::max_element(values, values + count);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        values[i] = std::exp(values[i] - highest);
        sum += values[i];
    }
    const float inverse = 1.0f / sum;
    for (int i = 0; i < count; ++i) {
        values[i] *= inverse;
    }
}

void rmsNormalize(const float* input, float* output, int width, const float* scale, double eps) {
    float squares = 0;
    for (int i = 0; i < width; ++i) {
        squares += input[i] * input[i];
    }
    const float factor = 1.0f / std::sqrt(squares / float(width) + float(eps));
    for (int i = 0; i < width; ++i) {
        output[i] = input[i] * factor * scale[i];
    }
}

void addRows(float* target, const float* addend, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        target[i] += addend[i];
    }
}

}  // namespace

std::size_t InferenceSession::bytesNeeded(const ModelConfig& config, int capacity, int threads) {
    return BufferPlan(config, capacity).floats(threads) * sizeof(float);
}

InferenceSession::InferenceSession(const DecoderModel& model, int capacity)
    : model_(model),
      config_(model.config()),
      capacity_(capacity),
      sliceRows_(std::min(prefillSlice, capacity)) {
    const BufferPlan plan(config_, capacity);
    keys_ = FloatBuffer(plan.cache);
    values_ = FloatBuffer(plan.cache);
    hidden_ = FloatBuffer(plan.hidden);
    normed_ = FloatBuffer(plan.hidden);
    residual_ = FloatBuffer(plan.hidden);
    queries_ = FloatBuffer(plan.query);
    attended_ = FloatBuffer(plan.query);
    newKeys_ = FloatBuffer(plan.key);
    newValues_ = FloatBuffer(plan.key);
    gate_ = FloatBuffer(plan.intermediate);
    up_ = FloatBuffer(plan.intermediate);
    cosines_ = FloatBuffer(plan.rotary);
    sines_ = FloatBuffer(plan.rotary);
    logits_ = FloatBuffer(plan.logits);
    groupSums_ = FloatBuffer(plan.groupSums);
    for (int worker = 0; worker < model.threads().size(); ++worker) {
        workerScratch_.emplace_back(plan.workerScratch);
    }
}

std::int32_t InferenceSession::argmax(const float* logits, int count) {
    return std::int32_t(std::max_element(logits, logits + count) - logits);
}

const float* InferenceSession::feed(std::span<const std::int32_t> tokens) {
    if (tokens.empty() || tokens.size() > std::size_t(capacity_ - length_)) {
        throw VeskError("The model's context has no room for " + std::to_string(tokens.size()) +
                        " more tokens.");
    }
    for (const auto token : tokens) {
        if (token < 0 || token >= config_.vocabSize) {
            throw VeskError("The token " + std::to_string(token) + " lies outside the model's vocabulary.");
        }
    }
    for (std::size_t start = 0; start < tokens.size(); start += std::size_t(sliceRows_)) {
        forwardSlice(tokens.subspan(start, std::min(tokens.size() - start, std::size_t(sliceRows_))));
    }
    // The last token's row in the last slice.
    const int last = int((tokens.size() - 1) % std::size_t(sliceRows_));
    rmsNormalize(hidden_.data() + std::size_t(last) * std::size_t(config_.hiddenSize), normed_.data(),
                 config_.hiddenSize, model_.finalNorm().data(), config_.rmsNormEps);
    project(normed_.data(), 1, {{&model_.head(), logits_.data(), nullptr}});
    return logits_.data();
}

void InferenceSession::forwardSlice(std::span<const std::int32_t> tokens) {
    const int rows = int(tokens.size());
    const int hidden = config_.hiddenSize;
    const int headDim = config_.headDim;
    const int half = headDim / 2;
    const int queryWidth = config_.headCount * headDim;
    const int keyWidth = config_.keyValueHeadCount * headDim;
    const std::size_t hiddenCount = std::size_t(rows) * std::size_t(hidden);

    for (int t = 0; t < rows; ++t) {
        float* row = hidden_.data() + std::size_t(t) * std::size_t(hidden);
        const float* source = model_.embedding().rowsAsFloats(tokens[std::size_t(t)], tokens[std::size_t(t)] + 1, row);
        if (source != row) {
            std::memcpy(row, source, std::size_t(hidden) * sizeof(float));
        }
        const double position = double(length_ + t);
        for (int i = 0; i < half; ++i) {
            const double angle = position * model_.inverseFrequencies()[std::size_t(i)];
            cosines_[std::size_t(t * half + i)] = float(std::cos(angle));
            sines_[std::size_t(t * half + i)] = float(std::sin(angle));
        }
    }

    const auto rotate = [&](float* vector, int t) {
        const float* cosines = cosines_.data() + t * half;
        const float* sines = sines_.data() + t * half;
        for (int i = 0; i < half; ++i) {
            const float a = vector[i];
            const float b = vector[i + half];
            vector[i] = a * cosines[i] - b * sines[i];
            vector[i + half] = b * cosines[i] + a * sines[i];
        }
    };

    for (int index = 0; index < config_.layerCount; ++index) {
        const DecoderModel::Layer& layer = model_.layers()[std::size_t(index)];
        normalizeRows(hidden_.data(), normed_.data(), rows, hidden, layer.inputNorm.data());
        project(normed_.data(), rows,
                {{&layer.query, queries_.data(), &layer.queryBias},
                 {&layer.key, newKeys_.data(), &layer.keyBias},
                 {&layer.value, newValues_.data(), &layer.valueBias}});
        for (int t = 0; t < rows; ++t) {
            for (int head = 0; head < config_.headCount; ++head) {
                float* query = queries_.data() + std::size_t(t * queryWidth + head * headDim);
                if (layer.queryNorm.size() != 0) {
                    rmsNormalize(query, query, headDim, layer.queryNorm.data(), config_.rmsNormEps);
                }
                rotate(query, t);
            }
            for (int head = 0; head < config_.keyValueHeadCount; ++head) {
                float* key = newKeys_.data() + std::size_t(t * keyWidth + head * headDim);
                if (layer.keyNorm.size() != 0) {
                    rmsNormalize(key, key, headDim, layer.keyNorm.data(), config_.rmsNormEps);
                }
                rotate(key, t);
                const std::size_t slot =
                    ((std::size_t(index) * std::size_t(config_.keyValueHeadCount) + std::size_t(head)) *
                         std::size_t(capacity_) +
                     std::size_t(length_ + t)) *
                    std::size_t(headDim);
                std::memcpy(keys_.data() + slot, key, std::size_t(headDim) * sizeof(float));
                std::memcpy(values_.data() + slot,
                            newValues_.data() + std::size_t(t * keyWidth + head * headDim),
                            std::size_t(headDim) * sizeof(float));
            }
        }
        attend(index, rows);
        project(attended_.data(), rows, {{&layer.output, residual_.data(), &layer.outputBias}});
        addRows(hidden_.data(), residual_.data(), hiddenCount);
        normalizeRows(hidden_.data(), normed_.data(), rows, hidden, layer.postAttentionNorm.data());
        project(normed_.data(), rows,
                {{&layer.gate, gate_.data(), &layer.gateBias}, {&layer.up, up_.data(), &layer.upBias}});
        const std::size_t gateCount = std::size_t(rows) * std::size_t(config_.intermediateSize);
        for (std::size_t i = 0; i < gateCount; ++i) {
            const float g = gate_[i];
            gate_[i] = g / (1.0f + std::exp(-g)) * up_[i];
        }
        project(gate_.data(), rows, {{&layer.down, residual_.data(), &layer.downBias}});
        addRows(hidden_.data(), residual_.data(), hiddenCount);
    }
    length_ += rows;
}

void InferenceSession::normalizeRows(const float* input, float* output, int rows, int width,
                                     const float* scale) {
    for (int t = 0; t < rows; ++t) {
        rmsNormalize(input + std::size_t(t) * std::size_t(width), output + std::size_t(t) * std::size_t(width),
                     width, scale, config_.rmsNormEps);
    }
}

void InferenceSession::project(const float* input, int rows, std::initializer_list<Projection> projections) {
    const int rowsPerJob = rows == 1 ? decodeRowsPerJob : prefillRowsPerJob;
    std::size_t jobEnds[maximumProjections];
    std::size_t jobs = 0;
    const int groupStride = widestInput(config_) / smallestGroup;
    int index = 0;
    for (const Projection& projection : projections) {
        const LinearWeight& weight = *projection.weight;
        jobs += std::size_t((weight.rows() + rowsPerJob - 1) / rowsPerJob);
        jobEnds[index] = jobs;
        if (rows == 1 && weight.isQuantized()) {
            float* sums = groupSums_.data() + index * groupStride;
            const int groupSize = weight.groupSize();
            for (int g = 0; g < weight.cols() / groupSize; ++g) {
                float sum = 0;
                for (int k = g * groupSize; k < (g + 1) * groupSize; ++k) {
                    sum += input[k];
                }
                sums[g] = sum;
            }
        }
        ++index;
    }
    model_.threads().run(jobs, [&](std::size_t job, int worker) {
        int which = 0;
        while (job >= jobEnds[which]) {
            ++which;
        }
        const Projection& projection = projections.begin()[which];
        const LinearWeight& weight = *projection.weight;
        const std::size_t first = which == 0 ? 0 : jobEnds[which - 1];
        const int begin = int(job - first) * rowsPerJob;
        const int end = std::min(weight.rows(), begin + rowsPerJob);
        if (rows == 1) {
            weight.multiply(input, groupSums_.data() + which * groupStride, begin, end, projection.output);
            return;
        }
        const float* block = weight.rowsAsFloats(begin, end, workerScratch_[std::size_t(worker)].data());
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, end - begin, weight.cols(), 1.0f, input,
                    weight.cols(), block, weight.cols(), 0.0f, projection.output + begin, weight.rows());
    });
    for (const Projection& projection : projections) {
        if (projection.bias != nullptr && projection.bias->size() != 0) {
            const int width = projection.weight->rows();
            for (int t = 0; t < rows; ++t) {
                addRows(projection.output + std::size_t(t) * std::size_t(width), projection.bias->data(),
                        std::size_t(width));
            }
        }
    }
}

void InferenceSession::attend(int layer, int rows) {
    const int headDim = config_.headDim;
    const int queryWidth = config_.headCount * headDim;
    const int headsPerKey = config_.headCount / config_.keyValueHeadCount;
    const float scale = 1.0f / std::sqrt(float(headDim));
    const int chunks = (rows + queryRowsPerJob - 1) / queryRowsPerJob;
    model_.threads().run(std::size_t(config_.headCount * chunks), [&](std::size_t job, int worker) {
        const int head = int(job) / chunks;
        const int firstRow = int(job) % chunks * queryRowsPerJob;
        const int lastRow = std::min(rows, firstRow + queryRowsPerJob);
        const std::size_t cacheOffset =
            (std::size_t(layer) * std::size_t(config_.keyValueHeadCount) + std::size_t(head / headsPerKey)) *
            std::size_t(capacity_) * std::size_t(headDim);
        const float* keys = keys_.data() + cacheOffset;
        const float* values = values_.data() + cacheOffset;
        float* scores = workerScratch_[std::size_t(worker)].data();
        const float* query = queries_.data() + std::size_t(firstRow * queryWidth + head * headDim);
        float* output = attended_.data() + std::size_t(firstRow * queryWidth + head * headDim);
        if (rows == 1) {
            const int count = length_ + 1;
            for (int j = 0; j < count; ++j) {
                scores[j] = kernels::dot(query, keys + std::size_t(j) * std::size_t(headDim), headDim) * scale;
            }
            softmax(scores, count);
            std::fill(output, output + headDim, 0.0f);
            for (int j = 0; j < count; ++j) {
                kernels::addScaled(output, values + std::size_t(j) * std::size_t(headDim), scores[j], headDim);
            }
            return;
        }
        // Each query row sees the cached positions and the slice's rows up to its own.
        const int queries = lastRow - firstRow;
        const int visible = length_ + lastRow;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, queries, visible, headDim, scale, query, queryWidth,
                    keys, headDim, 0.0f, scores, visible);
        for (int i = 0; i < queries; ++i) {
            float* row = scores + std::size_t(i) * std::size_t(visible);
            const int seen = length_ + firstRow + i + 1;
            softmax(row, seen);
            std::fill(row + seen, row + visible, 0.0f);
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, queries, headDim, visible, 1.0f, scores, visible,
                    values, headDim, 0.0f, output, queryWidth);
    });
}

}  // namespace tovu::vesk
