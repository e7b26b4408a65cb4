#include "Runtime/InferenceSession.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Runtime/Blas.h"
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
constexpr int maximumProjections = InferenceSession::maximumProjections;
// Prompts of at most this many tokens are fed like generated tokens, one at a time.
constexpr std::size_t fewTokens = 4;
// Decoding over a long context splits each key-value head's positions into parts, so that every
// thread gets a share of attention and not only one per head: about four parts per thread, so that
// the threads that finish first have parts left to take (two a thread took a tenth longer), of at
// least this many positions on average, since a part's fixed costs would outweigh shorter reads.
constexpr int positionsPerPart = 256;
constexpr int partsPerThread = 4;

int mostParts(const ModelConfig& config, int threads) {
    return std::max(1, (partsPerThread * threads + config.keyValueHeadCount - 1) / config.keyValueHeadCount);
}

// Where part `part` of a head's `parts` over `cached` positions starts. Each part is shorter than
// the one before (in the ratio parts : parts - 1 : ... : 1), so that a thread's last part, and the
// part that a thread done with its own share takes from another, is short, and the threads finish
// close together: 2,048 positions at 8 threads ended a run 8-12 us after the calling thread's last
// part instead of 13-18 us with equal parts, and decoding was 1-3 % faster at 4, 8 and 15 threads.
std::size_t partStart(int part, int parts, int cached) {
    const std::size_t total = std::size_t(parts) * std::size_t(parts + 1) / 2;
    const std::size_t before = std::size_t(part) * std::size_t(2 * parts - part + 1) / 2;
    return before * std::size_t(cached) / total;
}

int widestInput(const ModelConfig& config) {
    return std::max({config.hiddenSize, config.intermediateSize, config.headCount * config.headDim});
}

// The floats of every buffer a session allocates, so that sizing a session and making one agree.
struct BufferPlan {
    BufferPlan(const ModelConfig& config, int capacity, int threads) {
        const std::size_t slice = std::size_t(std::min(InferenceSession::prefillSlice, capacity));
        // Half floats, two to a float.
        cache = (std::size_t(config.layerCount) * std::size_t(config.keyValueHeadCount) * std::size_t(capacity) *
                     std::size_t(config.headDim) +
                 1) /
                2;
        hidden = slice * std::size_t(config.hiddenSize);
        query = slice * std::size_t(config.headCount * config.headDim);
        key = slice * std::size_t(config.keyValueHeadCount * config.headDim);
        intermediate = slice * std::size_t(config.intermediateSize);
        rotary = slice * std::size_t(config.headDim / 2);
        logits = std::size_t(config.vocabSize);
        // Per thread, the normed input, and per projection its 16-bit values and residuals (two to a
        // float) and their bytes (four to a float), and a step per block and two sums per group.
        inputNormed = std::size_t(widestInput(config));
        inputValues = std::size_t(maximumProjections * widestInput(config)) + planeFloats(config);
        inputBlocks = std::size_t(maximumProjections * widestInput(config) / smallestGroup);
        workerScratch = std::size_t(prefillRowsPerJob) * std::size_t(widestInput(config));
        // Each part's undivided sums, and its highest score and total weight per query; the new
        // position makes one part more.
        partSums = std::size_t(mostParts(config, threads) + 1) * std::size_t(config.headCount) *
                   std::size_t(config.headDim + 2);
    }

    static std::size_t planeFloats(const ModelConfig& config) {
        return (std::size_t(3 * maximumProjections * widestInput(config)) + 3) / 4;
    }

    // Keys and values; hidden and normed rows; queries and attended rows; new keys and values;
    // gate and up rows; cosines and sines; and each thread's scratch and input.
    std::size_t floats(int threads) const {
        return 2 * cache + 2 * hidden + 2 * query + 2 * key + 2 * intermediate + 2 * rotary + logits + partSums +
               std::size_t(threads) * (workerScratch + inputNormed + inputValues + 3 * inputBlocks);
    }

    std::size_t cache, hidden, query, key, intermediate, rotary, logits, inputNormed, inputValues, inputBlocks,
        workerScratch;
    std::size_t partSums;
};

}  // namespace

std::size_t InferenceSession::bytesNeeded(const ModelConfig& config, int capacity, int threads) {
    return BufferPlan(config, capacity, threads).floats(threads) * sizeof(float);
}

std::size_t InferenceSession::cacheBytesPerPosition(const ModelConfig& config) {
    return 2 * std::size_t(config.layerCount) * std::size_t(config.keyValueHeadCount) * std::size_t(config.headDim) *
           sizeof(std::uint16_t);
}

int InferenceSession::prefillBlasCallers(const ModelConfig& config, int threads) {
    const auto jobs = [](int rows) { return (rows + prefillRowsPerJob - 1) / prefillRowsPerJob; };
    const int keyWidth = config.keyValueHeadCount * config.headDim;
    const int mostJobs = std::max({jobs(config.headCount * config.headDim) + 2 * jobs(keyWidth),
                                   jobs(config.hiddenSize), 2 * jobs(config.intermediateSize)});
    return std::min(threads, mostJobs);
}

InferenceSession::InferenceSession(const DecoderModel& model, int capacity)
    : model_(model), config_(model.config()), capacity_(capacity), sliceRows_(std::min(prefillSlice, capacity)) {
    const BufferPlan plan(config_, capacity, model.threads().size());
    mostParts_ = mostParts(config_, model.threads().size());
    keys_ = FloatBuffer(plan.cache);
    values_ = FloatBuffer(plan.cache);
    hidden_ = FloatBuffer(plan.hidden);
    normed_ = FloatBuffer(plan.hidden);
    queries_ = FloatBuffer(plan.query);
    attended_ = FloatBuffer(plan.query);
    newKeys_ = FloatBuffer(plan.key);
    newValues_ = FloatBuffer(plan.key);
    gate_ = FloatBuffer(plan.intermediate);
    up_ = FloatBuffer(plan.intermediate);
    cosines_ = FloatBuffer(plan.rotary);
    sines_ = FloatBuffer(plan.rotary);
    logits_ = FloatBuffer(plan.logits);
    partSums_ = FloatBuffer(plan.partSums);
    threadInputs_.resize(std::size_t(model.threads().size()));
    for (ThreadInput& input : threadInputs_) {
        workerScratch_.emplace_back(plan.workerScratch);
        input.normed = FloatBuffer(plan.inputNormed);
        input.quantizedValues = FloatBuffer(plan.inputValues);
        input.steps = FloatBuffer(plan.inputBlocks);
        input.groupSums = FloatBuffer(2 * plan.inputBlocks);
    }
}

InferenceSession::~InferenceSession() { model_.threads().settle(); }

std::int32_t InferenceSession::argmax(const float* logits, int count) {
    return std::int32_t(kernels::argmax(logits, count));
}

std::uint16_t* InferenceSession::keyCache(int layer, int head) {
    return reinterpret_cast<std::uint16_t*>(keys_.data()) +
           (std::size_t(layer) * std::size_t(config_.keyValueHeadCount) + std::size_t(head)) * std::size_t(capacity_) *
               std::size_t(config_.headDim);
}

std::uint16_t* InferenceSession::valueCache(int layer, int head) {
    return reinterpret_cast<std::uint16_t*>(values_.data()) +
           (std::size_t(layer) * std::size_t(config_.keyValueHeadCount) + std::size_t(head)) * std::size_t(capacity_) *
               std::size_t(config_.headDim);
}

const float* InferenceSession::feed(std::span<const std::int32_t> tokens) {
    if (tokens.empty() || tokens.size() > std::size_t(capacity_ - length_)) {
        throw VeskError("The model's context has no room for " + std::to_string(tokens.size()) + " more tokens.");
    }
    for (const auto token : tokens) {
        if (token < 0 || token >= config_.vocabSize) {
            throw VeskError("The token " + std::to_string(token) + " lies outside the model's vocabulary.");
        }
    }
    if (tokens.size() <= fewTokens) {
        // A few tokens go one at a time through the matrix-vector kernels: as fast as a matrix
        // product for so few rows, and OpenBLAS, which reserves a large buffer on every thread
        // that calls it, is not woken for them.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            forwardSlice(tokens.subspan(i, 1));
        }
    } else {
        for (std::size_t start = 0; start < tokens.size(); start += std::size_t(sliceRows_)) {
            forwardSlice(tokens.subspan(start, std::min(tokens.size() - start, std::size_t(sliceRows_))));
        }
    }
    // The last token's row in the last slice.
    const int last = tokens.size() <= fewTokens ? 0 : int((tokens.size() - 1) % std::size_t(sliceRows_));
    project({hidden_.data() + std::size_t(last) * std::size_t(config_.hiddenSize), &model_.finalNorm()}, 1,
            {{&model_.head(), logits_.data(), nullptr}});
    return logits_.data();
}

void InferenceSession::forwardSlice(std::span<const std::int32_t> tokens) {
    const int rows = int(tokens.size());
    const int hidden = config_.hiddenSize;
    const int half = config_.headDim / 2;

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

    for (int index = 0; index < config_.layerCount; ++index) {
        const DecoderModel::Layer& layer = model_.layers()[std::size_t(index)];
        project({hidden_.data(), &layer.inputNorm}, rows,
                {{.weight = &layer.query, .output = queries_.data(), .bias = &layer.queryBias, .exactInput = true},
                 {.weight = &layer.key, .output = newKeys_.data(), .bias = &layer.keyBias, .exactInput = true},
                 {.weight = &layer.value, .output = newValues_.data(), .bias = &layer.valueBias, .exactInput = true}});
        const AttentionParts parts = attend(index, rows);
        // The residual stream takes the attention output and then the feed-forward output.
        project({attended_.data(), nullptr, parts}, rows,
                {{.weight = &layer.output,
                  .output = hidden_.data(),
                  .bias = &layer.outputBias,
                  .accumulate = true,
                  .exactInput = true}});
        if (rows == 1) {
            projectGated(layer, hidden_.data());
        } else {
            project({hidden_.data(), &layer.postAttentionNorm}, rows,
                    {{&layer.gate, gate_.data(), &layer.gateBias}, {&layer.up, up_.data(), &layer.upBias}});
            const std::size_t gateCount = std::size_t(rows) * std::size_t(config_.intermediateSize);
            const std::size_t perJob = std::size_t(prefillRowsPerJob) * std::size_t(config_.intermediateSize);
            model_.threads().run((gateCount + perJob - 1) / perJob, [&](std::size_t job, int) {
                const std::size_t begin = job * perJob;
                kernels::siluMultiply(gate_.data() + begin, up_.data() + begin,
                                      int(std::min(perJob, gateCount - begin)));
            });
        }
        project({gate_.data()}, rows,
                {{.weight = &layer.down,
                  .output = hidden_.data(),
                  .bias = &layer.downBias,
                  .accumulate = true,
                  .exactInput = true}});
    }
    length_ += rows;
}

void InferenceSession::normalizeRows(const float* input, float* output, int rows, int width, const float* scale) {
    for (int t = 0; t < rows; ++t) {
        kernels::rmsNormalize(input + std::size_t(t) * std::size_t(width), scale, float(config_.rmsNormEps),
                              output + std::size_t(t) * std::size_t(width), width);
    }
}

const InferenceSession::ThreadInput& InferenceSession::threadInput(int worker, const DecodeInput& input) {
    ThreadInput& own = threadInputs_[std::size_t(worker)];
    if (own.run == input.run) {
        return own;
    }
    const ProductInput& x = input.input;
    own.x = x.rows;
    if (x.norm != nullptr) {
        kernels::rmsNormalize(x.rows, x.norm->data(), float(config_.rmsNormEps), own.normed.data(),
                              input.weights[0]->cols());
        own.x = own.normed.data();
    } else if (x.parts.perHead != 0) {
        const int headsPerKey = config_.headCount / config_.keyValueHeadCount;
        const std::size_t partWidth = std::size_t(headsPerKey * config_.headDim);
        for (int head = 0; head < config_.keyValueHeadCount; ++head) {
            const std::size_t job = std::size_t(head * x.parts.perHead);
            kernels::mergeAttention(x.parts.sums + job * partWidth, x.parts.highest + job * std::size_t(headsPerKey),
                                    x.parts.totals + job * std::size_t(headsPerKey), x.parts.perHead, headsPerKey,
                                    config_.headDim, own.normed.data() + std::size_t(head) * partWidth);
        }
        own.x = own.normed.data();
    }
    const int widest = widestInput(config_);
    auto* values = reinterpret_cast<std::int16_t*>(own.quantizedValues.data());
    auto* planes = reinterpret_cast<std::int8_t*>(own.quantizedValues.data() + maximumProjections * widest);
    kernels::QuantizedInput exact{};
    for (int index = 0; index < input.count; ++index) {
        const LinearWeight& weight = *input.weights[std::size_t(index)];
        // The query, key and value products share their input and mostly their group size.
        const LinearWeight* previous = index > 0 ? input.weights[std::size_t(index - 1)] : nullptr;
        const bool same = previous != nullptr && previous->isQuantized() && weight.isQuantized() &&
                          previous->groupSize() == weight.groupSize();
        if (!weight.isQuantized()) {
            exact = {};
        } else if (!same) {
            const std::size_t offset = std::size_t(index) * std::size_t(widest);
            exact = kernels::quantizeInput(own.x, weight.cols(), weight.groupSize(), values + 2 * offset,
                                           own.steps.data() + offset / smallestGroup,
                                           own.groupSums.data() + 2 * offset / smallestGroup, planes + 3 * offset);
        }
        own.quantized[std::size_t(index)] = input.exactInputs[std::size_t(index)] ? exact : exact.valuesAlone();
    }
    own.run = input.run;
    return own;
}

void InferenceSession::project(const ProductInput& input, int rows, std::initializer_list<Projection> projections) {
    const int rowsPerJob = rows == 1 ? decodeRowsPerJob : prefillRowsPerJob;
    std::size_t jobEnds[maximumProjections];
    DecodeInput decodeInput{++decodeRuns_, input, int(projections.size()), {}, {}};
    std::size_t jobs = 0;
    int index = 0;
    for (const Projection& projection : projections) {
        jobs += std::size_t((projection.weight->rows() + rowsPerJob - 1) / rowsPerJob);
        jobEnds[index] = jobs;
        decodeInput.weights[std::size_t(index)] = projection.weight;
        decodeInput.exactInputs[std::size_t(index)] = projection.exactInput;
        ++index;
    }
    // A job's projection, rows and bias. By value, with the projections, since a decoding call
    // held off its core may outlast this function.
    std::array<Projection, maximumProjections> each{};
    std::copy(projections.begin(), projections.end(), each.begin());
    struct JobRows {
        Projection projection;
        int which;
        int begin;
        int end;
        const float* bias;
    };
    const auto rowsOf = [each, jobEnds, rowsPerJob](std::size_t job) {
        int which = 0;
        while (job >= jobEnds[which]) {
            ++which;
        }
        const Projection& projection = each[std::size_t(which)];
        const int begin = int(job - (which == 0 ? 0 : jobEnds[which - 1])) * rowsPerJob;
        const float* bias =
            projection.bias != nullptr && projection.bias->size() != 0 ? projection.bias->data() : nullptr;
        return JobRows{projection, which, begin, std::min(projection.weight->rows(), begin + rowsPerJob), bias};
    };
    if (rows == 1) {
        model_.threads().runRedoable(jobs, [=, this](std::size_t job, int worker, ThreadPool::Claim& claim) {
            const auto [projection, which, begin, end, bias] = rowsOf(job);
            const ThreadInput& x = threadInput(worker, decodeInput);
            float local[decodeRowsPerJob];
            projection.weight->multiply(x.x, x.quantized[std::size_t(which)], begin, end, local - begin);
            if (!claim()) {
                return;
            }
            // Bias and residual join each row where it is computed, on the thread that computed it.
            for (int r = begin; r < end; ++r) {
                const float value = local[r - begin] + (bias != nullptr ? bias[r] : 0.0f);
                projection.output[r] = projection.accumulate ? projection.output[r] + value : value;
            }
        });
        return;
    }
    const float* x = input.rows;
    if (input.norm != nullptr) {
        normalizeRows(x, normed_.data(), rows, projections.begin()->weight->cols(), input.norm->data());
        x = normed_.data();
    }
    model_.threads().run(jobs, [&](std::size_t job, int worker) {
        const auto [projection, which, begin, end, bias] = rowsOf(job);
        const LinearWeight& weight = *projection.weight;
        const float* block = weight.rowsAsFloats(begin, end, workerScratch_[std::size_t(worker)].data());
        const int width = weight.rows();
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, end - begin, weight.cols(), 1.0f, x, weight.cols(),
                     block, weight.cols(), projection.accumulate ? 1.0f : 0.0f, projection.output + begin, width);
        if (bias != nullptr) {
            for (int t = 0; t < rows; ++t) {
                kernels::add(projection.output + std::size_t(t) * std::size_t(width) + begin, bias + begin,
                             end - begin);
            }
        }
    });
}

void InferenceSession::projectGated(const DecoderModel::Layer& layer, const float* input) {
    // The up product takes the gate's quantized input where their group sizes agree.
    const DecodeInput decodeInput{
        ++decodeRuns_, {input, &layer.postAttentionNorm}, 2, {&layer.gate, &layer.up, nullptr}, {false, false, false}};
    const int rows = layer.gate.rows();
    const float* gateBias = layer.gateBias.size() != 0 ? layer.gateBias.data() : nullptr;
    const float* upBias = layer.upBias.size() != 0 ? layer.upBias.data() : nullptr;
    const DecoderModel::Layer* weights = &layer;
    float* output = gate_.data();
    // Kept by value, since a call held off its core may outlast this function.
    const auto job = [=, this](std::size_t job, int worker, ThreadPool::Claim& claim) {
        const int begin = int(job) * decodeRowsPerJob;
        const int end = std::min(rows, begin + decodeRowsPerJob);
        const ThreadInput& x = threadInput(worker, decodeInput);
        float gate[decodeRowsPerJob];
        float up[decodeRowsPerJob];
        weights->gate.multiply(x.x, x.quantized[0], begin, end, gate - begin);
        weights->up.multiply(x.x, x.quantized[1], begin, end, up - begin);
        for (int r = begin; r < end; ++r) {
            gate[r - begin] += gateBias != nullptr ? gateBias[r] : 0.0f;
            up[r - begin] += upBias != nullptr ? upBias[r] : 0.0f;
        }
        kernels::siluMultiply(gate, up, end - begin);
        if (claim()) {
            std::memcpy(output + begin, gate, std::size_t(end - begin) * sizeof(float));
        }
    };
    model_.threads().runRedoable(std::size_t((rows + decodeRowsPerJob - 1) / decodeRowsPerJob), job);
}

InferenceSession::AttentionParts InferenceSession::attend(int layer, int rows) {
    const DecoderModel::Layer* weights = &model_.layers()[std::size_t(layer)];
    const int headDim = config_.headDim;
    const int half = headDim / 2;
    const int queryWidth = config_.headCount * headDim;
    const int keyWidth = config_.keyValueHeadCount * headDim;
    const int headsPerKey = config_.headCount / config_.keyValueHeadCount;
    const float scale = 1.0f / std::sqrt(float(headDim));
    const float eps = float(config_.rmsNormEps);
    // By value, since decoding jobs that use them may outlast this function.
    const auto rotate = [=, this](float* vector, int t) {
        const float* cosines = cosines_.data() + t * half;
        const float* sines = sines_.data() + t * half;
        for (int i = 0; i < half; ++i) {
            const float a = vector[i];
            const float b = vector[i + half];
            vector[i] = a * cosines[i] - b * sines[i];
            vector[i + half] = b * cosines[i] + a * sines[i];
        }
    };
    // Row t's key of one head, normed and rotated in `work` (which may be where it is), then it and
    // the row's value as halves at `key` and `value`.
    const auto readyKey = [=, this](int head, int t, float* work, std::uint16_t* key, std::uint16_t* value) {
        const float* raw = newKeys_.data() + std::size_t(t * keyWidth + head * headDim);
        if (weights->keyNorm.size() != 0) {
            kernels::rmsNormalize(raw, weights->keyNorm.data(), eps, work, headDim);
        } else if (work != raw) {
            std::copy_n(raw, headDim, work);
        }
        rotate(work, t);
        kernels::storeHalves(work, key, headDim);
        kernels::storeHalves(newValues_.data() + std::size_t(t * keyWidth + head * headDim), value, headDim);
    };
    // The queries of one head's row t, normed, rotated and scaled into `ready` (which may be
    // where they are).
    const auto readyQueries = [=, this](int head, int t, float* ready) {
        const float* queries = queries_.data() + std::size_t(t * queryWidth + head * headsPerKey * headDim);
        for (int g = 0; g < headsPerKey; ++g) {
            const float* query = queries + std::size_t(g * headDim);
            float* out = ready + std::size_t(g * headDim);
            if (weights->queryNorm.size() != 0) {
                kernels::rmsNormalize(query, weights->queryNorm.data(), eps, out, headDim);
            } else if (out != query) {
                std::copy_n(query, headDim, out);
            }
            rotate(out, t);
            for (int i = 0; i < headDim; ++i) {
                out[i] *= scale;
            }
        }
        return ready;
    };
    if (rows == 1) {
        // One job per key-value head and part of the cached positions: it readies the head's
        // queries and attends over its part, in its worker's scratch until it claims its outputs.
        // The job of a head's last part also attends over the new position, as a part of its own,
        // and writes that position's key and value into the cache once it has claimed its outputs:
        // no job writes before its claim, and the calling thread has nothing to do before the run.
        const int cached = length_;
        const int parts =
            std::clamp(cached / positionsPerPart, 1, std::min(mostParts_, mostParts(config_, model_.threads().size())));
        const int entries = parts + 1;
        const std::size_t partWidth = std::size_t(headsPerKey * headDim);
        float* sums = partSums_.data();
        float* highest = sums + std::size_t(config_.keyValueHeadCount * entries) * partWidth;
        float* totals = highest + std::size_t(config_.keyValueHeadCount * entries * headsPerKey);
        model_.threads().runRedoable(std::size_t(config_.keyValueHeadCount * parts), [=, this](
                                                                                         std::size_t job, int worker,
                                                                                         ThreadPool::Claim& claim) {
            const int head = int(job) / parts;
            const int part = int(job) % parts;
            float* scratch = workerScratch_[std::size_t(worker)].data();
            const float* queries = readyQueries(head, 0, scratch);
            // This part's sums, highest scores and totals, then the new position's.
            float* out = scratch + partWidth;
            const std::size_t entryWidth = partWidth + 2 * std::size_t(headsPerKey);
            const auto attendOver = [&](float* entry, const std::uint16_t* keys, const std::uint16_t* values,
                                        int count) {
                kernels::attendPart(queries, headsPerKey, keys, values, count, headDim, entry, entry + partWidth,
                                    entry + partWidth + headsPerKey);
            };
            const std::size_t first = partStart(part, parts, cached);
            const std::size_t end = partStart(part + 1, parts, cached);
            const std::size_t offset = first * std::size_t(headDim);
            attendOver(out, keyCache(layer, head) + offset, valueCache(layer, head) + offset, int(end - first));
            const bool last = part == parts - 1;
            float* newOut = out + entryWidth;
            auto* newKey = reinterpret_cast<std::uint16_t*>(newOut + entryWidth + headDim);
            std::uint16_t* newValue = newKey + headDim;
            if (last) {
                readyKey(head, 0, newOut + entryWidth, newKey, newValue);
                attendOver(newOut, newKey, newValue, 1);
            }
            if (!claim()) {
                return;
            }
            const auto store = [&](const float* entry, std::size_t index) {
                std::copy_n(entry, partWidth, sums + index * partWidth);
                std::copy_n(entry + partWidth, headsPerKey, highest + index * std::size_t(headsPerKey));
                std::copy_n(entry + partWidth + headsPerKey, headsPerKey, totals + index * std::size_t(headsPerKey));
            };
            store(out, std::size_t(head * entries + part));
            if (last) {
                store(newOut, std::size_t(head * entries + parts));
                const std::size_t slot = std::size_t(cached) * std::size_t(headDim);
                std::copy_n(newKey, headDim, keyCache(layer, head) + slot);
                std::copy_n(newValue, headDim, valueCache(layer, head) + slot);
            }
        });
        // Each thread merges the parts itself, into its own copy of the output product's input.
        return AttentionParts{sums, highest, totals, entries};
    }
    // Prefill jobs write the slice's keys first, in a run of their own, since later rows of a
    // slice see the keys of earlier ones. Then one job per key-value head and run of query rows
    // readies the rows' queries and attends: the cache of one head is read once for all of that
    // head's queries.
    const int chunks = (rows + queryRowsPerJob - 1) / queryRowsPerJob;
    model_.threads().run(std::size_t(config_.keyValueHeadCount * chunks), [&](std::size_t job, int) {
        const int firstRow = int(job) % chunks * queryRowsPerJob;
        const int head = int(job) / chunks;
        for (int t = firstRow; t < std::min(rows, firstRow + queryRowsPerJob); ++t) {
            const std::size_t slot = std::size_t(length_ + t) * std::size_t(headDim);
            readyKey(head, t, newKeys_.data() + std::size_t(t * keyWidth + head * headDim),
                     keyCache(layer, head) + slot, valueCache(layer, head) + slot);
        }
    });
    model_.threads().run(std::size_t(config_.keyValueHeadCount * chunks), [&](std::size_t job, int) {
        const int firstRow = int(job) % chunks * queryRowsPerJob;
        const int lastRow = std::min(rows, firstRow + queryRowsPerJob);
        const int head = int(job) / chunks;
        for (int t = firstRow; t < lastRow; ++t) {
            float* queries = queries_.data() + std::size_t(t * queryWidth + head * headsPerKey * headDim);
            kernels::attend(readyQueries(head, t, queries), headsPerKey, keyCache(layer, head), valueCache(layer, head),
                            length_ + t + 1, headDim,
                            attended_.data() + std::size_t(t * queryWidth + head * headsPerKey * headDim));
        }
    });
    return {};
}

}  // namespace tovu::vesk
