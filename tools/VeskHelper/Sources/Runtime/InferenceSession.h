#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/DecoderModel.h"
#include "Runtime/FloatBuffer.h"
#include "Runtime/Kernels.h"

namespace tovu::vesk {

// One generation's state: the key-value cache of every layer and the working buffers, all
// allocated up front so that nothing fails once tokens start to flow. Computes in f32 and keeps
// the cache in half floats.
class InferenceSession {
public:
    // The slices in which a prompt is fed to the model.
    static constexpr int prefillSlice = 512;
    // Products that share one parallel run at most (the query, key and value products).
    static constexpr int maximumProjections = 3;

    // Room for `capacity` positions. Throws VeskError when the memory cannot be had.
    InferenceSession(const DecoderModel& model, int capacity);
    // Waits for any parallel call still reading the session's buffers.
    ~InferenceSession();
    InferenceSession(const InferenceSession&) = delete;
    InferenceSession& operator=(const InferenceSession&) = delete;

    // Bytes a session of `capacity` positions allocates.
    static std::size_t bytesNeeded(const ModelConfig& config, int capacity, int threads);
    // Bytes of the key-value cache that one position takes, over all layers.
    static std::size_t cacheBytesPerPosition(const ModelConfig& config);
    // The most threads inside OpenBLAS at once while a prompt of several tokens is fed: each of
    // its products runs a job per 64 rows of the weights, on at most `threads` threads.
    static int prefillBlasCallers(const ModelConfig& config, int threads);

    // Feeds tokens after those already fed (in slices of at most `prefillSlice`) and returns the
    // logits that follow the last of them. At most capacity() tokens can be fed in all.
    const float* feed(std::span<const std::int32_t> tokens);
    int length() const { return length_; }
    int capacity() const { return capacity_; }

    // The first id with the highest logit, NaNs passed over.
    static std::int32_t argmax(const float* logits, int count);

private:
    void forwardSlice(std::span<const std::int32_t> tokens);
    struct Projection {
        const LinearWeight* weight;
        float* output;
        const FloatBuffer* bias;
        bool accumulate = false;  // output[t] += instead of =
        // The input with its residual (see kernels::QuantizedInput): for products whose error goes
        // straight into the key-value cache or the residual stream. The output head's logits go no
        // further, and the gate and up products pass through the SiLU gate and the down product.
        bool exactInput = false;
    };
    // One decoding step's attention split into parts per key-value head (kernels::attendPart),
    // `perHead` of them, or none.
    struct AttentionParts {
        const float* sums = nullptr;
        const float* highest = nullptr;
        const float* totals = nullptr;
        int perHead = 0;
    };
    // What a product multiplies, x: the input's rows, normalized with `norm`'s scales where one is
    // given; for one row, the merged attention parts instead where there are any.
    struct ProductInput {
        const float* rows;
        const FloatBuffer* norm = nullptr;
        AttentionParts parts{};
    };
    // output[t] = weight · x[t] (+ bias) for the slice's rows, for every projection at once.
    void project(const ProductInput& input, int rows, std::initializer_list<Projection> projections);
    // gate = silu(gate · x + bias) * (up · x + bias) for one row, in one parallel run, x being
    // `input` normalized with the layer's post-attention norm.
    void projectGated(const DecoderModel::Layer& layer, const float* input);

    // What a decoding product's jobs need to make their thread's copy of its input.
    struct DecodeInput {
        std::uint64_t run;
        ProductInput input;
        int count;
        std::array<const LinearWeight*, maximumProjections> weights;
        std::array<bool, maximumProjections> exactInputs;
    };
    // One thread's own copy of a decoding product's input: normalized or merged where the product
    // asks, and quantized for each projection, by the thread itself from the input all threads
    // read, on its first call of the product's run. A single copy made by one thread and read by
    // all would have to be taken back from every other thread's cache before it is written again,
    // one line after another, which takes several times longer than making it; a copy written and
    // read by one thread alone stays in that thread's cache, and so does this description of it,
    // on lines of its own.
    struct alignas(64) ThreadInput {
        std::uint64_t run = 0;
        const float* x = nullptr;
        std::array<kernels::QuantizedInput, maximumProjections> quantized{};
        FloatBuffer normed;
        FloatBuffer quantizedValues;  // values and residuals, then planes
        FloatBuffer steps;
        FloatBuffer groupSums;
    };
    // Worker `worker`'s copy of `input`, made if it is not yet.
    const ThreadInput& threadInput(int worker, const DecodeInput& input);
    // Norms and rotation of the slice's queries and keys, the keys and values into the cache, then
    // attention for every query row: into attended_ for a slice of several rows, into parts (the
    // cached positions' and the new position's) for one.
    AttentionParts attend(int layer, int rows);
    void normalizeRows(const float* input, float* output, int rows, int width, const float* scale);
    std::uint16_t* keyCache(int layer, int head);
    std::uint16_t* valueCache(int layer, int head);

    const DecoderModel& model_;
    const ModelConfig& config_;
    int capacity_;
    int length_ = 0;
    int sliceRows_;
    // Half floats (kernels::storeHalves), [layer][key-value head][position][head dimension], held in
    // float buffers for their alignment and their place in the memory figures.
    FloatBuffer keys_;
    FloatBuffer values_;
    FloatBuffer hidden_, normed_, queries_, newKeys_, newValues_, attended_;
    FloatBuffer gate_, up_, logits_, cosines_, sines_;
    std::vector<FloatBuffer> workerScratch_;
    std::vector<ThreadInput> threadInputs_;
    // Decoding product runs started, which names each run's inputs.
    std::uint64_t decodeRuns_ = 0;
    // Attention parts of one decoding step: at most mostParts_ over the cached positions per
    // key-value head, and the new position's.
    FloatBuffer partSums_;
    int mostParts_ = 1;
};

}  // namespace tovu::vesk
