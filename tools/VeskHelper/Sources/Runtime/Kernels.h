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

// y[r] = row r · x for r in [begin, end). `xGroupSums` holds the sum of x over each group.
void quantizedMatVec(const QuantizedRows& rows, const float* x, const float* xGroupSums, int begin,
                     int end, float* y);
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
