#pragma once

#include <cstdint>

namespace tovu::vesk::kernels {

// Rows of an affine-quantized matrix: each row holds `cols` values of `bits` bits packed low bits
// first, with one scale and one bias per `groupSize` values: w = scale * q + bias. Scales and
// biases are floats, or bfloat16 values (`bfloat16Scales`), read where the model file keeps them:
// two bytes in place of four for every group move less memory per token.
struct QuantizedRows {
    const std::uint8_t* packed = nullptr;
    const void* scales = nullptr;
    const void* biases = nullptr;
    int cols = 0;
    int groupSize = 0;
    int bits = 0;
    bool bfloat16Scales = false;

    long bytesPerRow() const { return long(cols) * bits / 8; }
    int groupsPerRow() const { return cols / groupSize; }
};

// An input vector in integers for the quantized products: each value of a block of `block` is
// rounded to a signed 24-bit integer n = 256 * values[k] + residuals[k], the residual being n's
// low byte taken as signed (-128 to 127), so that x[k] is
// steps[b] * (values[k] + residuals[k] / 256) with one step per block. The 16-bit values alone
// leave an error of about half a step (a 65,000th of a block's largest value), which the key-value
// cache's rounding to halves magnifies past what the model's logits may move; the residual takes
// it to float's own rounding. Products whose error reaches neither the cache nor the residual
// stream directly may take the values alone (valuesAlone()): fewer multiply-adds, an error still a
// hundredth of 8-bit inputs'. Codes times 16-bit values summed over a block stay within 32 bits,
// so a block is at most 256 values; it divides the rows' group size, so a group's sum is a few
// whole blocks. `groupSums` holds, per group of the rows, the sum of x as quantized: the bias term
// then uses the same x as the codes' term, which keeps the large, opposite errors of the two
// terms cancelling.
//
// `planes` holds the same integers as signed bytes for the products that multiply bytes, where
// the build has them and blocks are whole runs of 64: for each run of 64 values, their values'
// high bytes, their values' low bytes (values[k] = 256 * high + low, both signed), then their
// residuals; 192 bytes a run.
struct QuantizedInput {
    const std::int16_t* values = nullptr;
    const std::int16_t* residuals = nullptr;  // none: x[k] is steps[b] * values[k]
    const float* steps = nullptr;
    const float* groupSums = nullptr;
    const float* valueGroupSums = nullptr;  // groupSums of the values alone
    int block = 0;
    const std::int8_t* planes = nullptr;

    QuantizedInput valuesAlone() const {
        return {values, nullptr, steps, valueGroupSums, valueGroupSums, block, planes};
    }
};

// The largest block of at most 256 values that is a multiple of 32 and divides `groupSize` (itself
// a multiple of 32).
int inputBlock(int groupSize);
// Quantizes x[0, count) for rows with groups of `groupSize` (count a multiple of it): `values` takes
// 2 * count values (the values, then the residuals), `steps` count / inputBlock(groupSize),
// `groupSums` 2 * count / groupSize (with the residuals, then without) and `planes`, when given,
// 3 * count bytes. Every build gives the same integers.
QuantizedInput quantizeInput(const float* x, int count, int groupSize, std::int16_t* values, float* steps,
                             float* groupSums, std::int8_t* planes = nullptr);

// y[r] = row r · x for r in [begin, end), with x quantized as above.
void quantizedMatVec(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y);
void denseMatVec(const float* rows, int cols, const float* x, int begin, int end, float* y);
// Rows [begin, end) as floats, one after another.
void dequantizeRows(const QuantizedRows& rows, int begin, int end, float* out);
float dot(const float* a, const float* b, int count);
// y += a * x
void addScaled(float* y, const float* x, float a, int count);

// The key-value cache keeps IEEE half floats: at long contexts it moves as many bytes per token as
// the weights, and halves of them cost a rounding of under one part in 2,000 per value, while
// every sum over them stays in float.
// out[i] = x[i] rounded to the nearest half float (ties to even; overflow to infinity).
void storeHalves(const float* x, std::uint16_t* out, int count);
float floatOfHalf(std::uint16_t half);

// Attention of `queryCount` queries (each `headDim` values, the score scale already applied)
// that share one key-value head over `positions` cached keys and values, each a row of `headDim`
// half floats: outputs[q] = sum_j softmax_j(query_q · key_j) value_j. Keys and values are read
// once for all the queries, in blocks, with the softmax kept running across blocks.
void attend(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values, int positions,
            int headDim, float* outputs);

// Attention split over runs of positions, so that more jobs than key-value heads share a long
// context. attendPart is attend over one run, leaving outputs[q] undivided: the sum of
// exp(score - highest[q]) value_j, with total[q] the sum of those weights. mergeAttention makes
// the whole from `partCount` parts of `queryCount` queries each, part p's outputs at
// parts + p * queryCount * headDim and its highest and total at index p * queryCount.
void attendPart(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values,
                int positions, int headDim, float* outputs, float* highest, float* total);
void mergeAttention(const float* parts, const float* highest, const float* total, int partCount, int queryCount,
                    int headDim, float* outputs);

// gate[i] = silu(gate[i]) * up[i]
void siluMultiply(float* gate, const float* up, int count);
// out[i] = x[i] * factor * scale[i], where factor = 1 / sqrt(mean(x^2) + eps); out may be x.
void rmsNormalize(const float* x, const float* scale, float eps, float* out, int count);
// y[i] += x[i]
void add(float* y, const float* x, int count);
// The first index of x's largest value, NaNs passed over; 0 when no value is a number.
int argmax(const float* x, int count);

// Whether the AVX2 and FMA versions run on this processor.
bool usesAvx2();
// Whether the AVX-512 VNNI quantized products run on this processor (with the AVX2 versions of the rest).
bool usesAvx512();

}  // namespace tovu::vesk::kernels
