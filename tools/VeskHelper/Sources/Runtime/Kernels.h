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

// An input vector in integers for the quantized products: x[k] is taken as steps[b] * values[k],
// with one step per block of `block` values. Codes times 16-bit values summed over a block stay
// within 32 bits, so a block is at most 256 values; it divides the rows' group size, so a group's
// sum is a few whole blocks. `groupSums` holds, per group of the rows, the sum of x as quantized:
// the bias term then uses the same x as the codes' term, and the two, which largely cancel, leave
// no error of their own. 16 bits keep the products within a few parts in a million of float.
struct QuantizedInput {
    const std::int16_t* values = nullptr;
    const float* steps = nullptr;
    const float* groupSums = nullptr;
    int block = 0;
};

// The largest block of at most 256 values that is a multiple of 32 and divides `groupSize` (itself
// a multiple of 32).
int inputBlock(int groupSize);
// Quantizes x[0, count) for rows with groups of `groupSize` (count a multiple of it): `values` takes
// count values, `steps` count / inputBlock(groupSize) and `groupSums` count / groupSize. Every build
// gives the same integers.
QuantizedInput quantizeInput(const float* x, int count, int groupSize, std::int16_t* values, float* steps,
                             float* groupSums);

// y[r] = row r · x for r in [begin, end), with x quantized as above.
void quantizedMatVec(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y);
void denseMatVec(const float* rows, int cols, const float* x, int begin, int end, float* y);
// Rows [begin, end) as floats, one after another.
void dequantizeRows(const QuantizedRows& rows, int begin, int end, float* out);
float dot(const float* a, const float* b, int count);
// y += a * x
void addScaled(float* y, const float* x, float a, int count);

// Attention of `queryCount` queries (each `headDim` values, the score scale already applied)
// that share one key-value head over `positions` cached keys and values, each a row of `headDim`
// floats: outputs[q] = sum_j softmax_j(query_q · key_j) value_j. Keys and values are read once
// for all the queries, in blocks, with the softmax kept running across blocks.
void attend(const float* queries, int queryCount, const float* keys, const float* values, int positions,
            int headDim, float* outputs);

// gate[i] = silu(gate[i]) * up[i]
void siluMultiply(float* gate, const float* up, int count);
// out[i] = x[i] * factor * scale[i], where factor = 1 / sqrt(mean(x^2) + eps); out may be x.
void rmsNormalize(const float* x, const float* scale, float eps, float* out, int count);
// y[i] += x[i]
void add(float* y, const float* x, int count);

// Whether the AVX2 and FMA versions run on this processor.
bool usesAvx2();

}  // namespace tovu::vesk::kernels
