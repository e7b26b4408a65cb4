/*
 * Runs the model's hot loops through one table of function pointers, picked from what the
 * processor supports on the first kernel call and kept for the life of the process. Most functions
 * only forward to that table. Input quantization, dense products and the merging of attention
 * parts keep their loops here and call the table for the inner work. The feature checks build on
 * one another, so a wider build is taken only where the narrower one would run too.
 */
#include "Runtime/Kernels.h"

#include <cpuid.h>

#include <algorithm>
#include <cmath>

#include "Runtime/KernelSet.h"

namespace tovu::vesk::kernels {

namespace {

// Half-precision conversions, asked of the processor itself: not every compiler's
// __builtin_cpu_supports knows the feature's name.
bool supportsF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

const KernelSet& chosen() {
    static const KernelSet& set = usesAvx512() ? avx512Kernels() : usesAvx2() ? avx2Kernels : portableKernels;
    return set;
}

}  // namespace

const KernelSet& avx512Kernels() {
    // Built on the first call, so merely loading the program copies nothing. Kernels not replaced
    // below stay the AVX2 ones, which is why usesAvx512() also demands usesAvx2().
    static const KernelSet set = [] {
        KernelSet kernels = avx2Kernels;
        std::copy_n(&avx512QuantizedMatVec[0][0], 4, &kernels.quantizedMatVec[0][0]);
        kernels.quantizeBlock = avx512QuantizeBlock;
        kernels.bytePlanes = true;
        return kernels;
    }();
    return set;
}

bool usesAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && supportsF16c();
    return supported;
}

bool usesAvx512() {
    static const bool supported = usesAvx2() && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512vnni");
    return supported;
}

// The largest block of at most 256 values that divides the group evenly, tried in steps of 32: a
// group of 384 fails at 256 and 224 and gets 192. A group above 256 must be a multiple of 32, or
// the block would reach zero and the remainder divide by it.
int inputBlock(int groupSize) {
    constexpr int largestBlock = 256;
    int block = std::min(groupSize, largestBlock);
    while (groupSize % block != 0) {
        block -= 32;
    }
    return block;
}

// The caller owns the buffers, and the result only points into them. For 768 values in groups of
// 384, the block is 192: values takes 1536 entries (values, then residuals), steps 4, groupSums 4
// (two full sums, then two of the values alone) and planes, if given, 2304 bytes. A count that is
// no multiple of groupSize leaves its tail unquantized.
QuantizedInput quantizeInput(const float* x, int count, int groupSize, std::int16_t* values, float* steps,
                             float* groupSums, std::int8_t* planes) {
    const int block = inputBlock(groupSize);
    const int blocksPerGroup = groupSize / block;
    const int groups = count / groupSize;
    // Null planes in the result tell the product that none were written.
    if (block % 64 != 0 || !chosen().bytePlanes) {
        planes = nullptr;
    }
    for (int g = 0; g < groups; ++g) {
        float sum = 0;
        float valueSum = 0;
        for (int b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
            float blockValues = 0;
            sum += chosen().quantizeBlock(
                x + long(b) * block, block, values + long(b) * block, values + count + long(b) * block,
                planes != nullptr ? planes + 3 * long(b) * block : nullptr, steps + b, &blockValues);
            valueSum += blockValues;
        }
        groupSums[g] = sum;
        groupSums[groups + g] = valueSum;
    }
    return {values, values + count, steps, groupSums, groupSums + groups, block, planes};
}

void quantizedMatVec(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    // 4 bits select row 0 and 8 bits row 1; another width would index outside the table.
    chosen().quantizedMatVec[rows.bits / 4 - 1][rows.bfloat16Scales](rows, x, begin, end, y);
}

// Results land at y[r] by absolute row, so calls on separate row ranges can share one y.
void denseMatVec(const float* rows, int cols, const float* x, int begin, int end, float* y) {
    for (int r = begin; r < end; ++r) {
        y[r] = chosen().dot(rows + long(r) * cols, x, cols);
    }
}

void dequantizeRows(const QuantizedRows& rows, int begin, int end, float* out) {
    chosen().dequantizeRows[rows.bits / 4 - 1][rows.bfloat16Scales](rows, begin, end, out);
}

float dot(const float* a, const float* b, int count) { return chosen().dot(a, b, count); }

void addScaled(float* y, const float* x, float a, int count) { chosen().addScaled(y, x, a, count); }

void storeHalves(const float* x, std::uint16_t* out, int count) { chosen().storeHalves(x, out, count); }

void attend(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values, int positions,
            int headDim, float* outputs) {
    chosen().attend(queries, queryCount, keys, values, positions, headDim, outputs, nullptr, nullptr);
}

void attendPart(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values,
                int positions, int headDim, float* outputs, float* highest, float* total) {
    chosen().attend(queries, queryCount, keys, values, positions, headDim, outputs, highest, total);
}

// Joins softmax parts computed over separate positions; partCount must be at least 1. With maxima
// 2 and 1 and totals 1.5 and 1.2, the factors are 1 and 0.368, and the sum is 1.94.
void mergeAttention(const float* parts, const float* highest, const float* total, int partCount, int queryCount,
                    int headDim, float* outputs) {
    for (int q = 0; q < queryCount; ++q) {
        float top = highest[q];
        for (int p = 1; p < partCount; ++p) {
            // Using the common maximum keeps each exponent at or below zero, so the factors cannot
            // overflow.
            top = std::max(top, highest[p * queryCount + q]);
        }
        float sum = 0;
        float* output = outputs + long(q) * headDim;
        // addScaled accumulates, so the row must start at zero, and outputs must not overlap
        // parts.
        std::fill_n(output, headDim, 0.0f);
        for (int p = 0; p < partCount; ++p) {
            // Each part was weighed against its own maximum: bring it to the common one.
            const float factor = std::exp(highest[p * queryCount + q] - top);
            sum += total[p * queryCount + q] * factor;
            addScaled(output, parts + (long(p) * queryCount + q) * headDim, factor, headDim);
        }
        const float inverse = 1.0f / sum;
        for (int d = 0; d < headDim; ++d) {
            output[d] *= inverse;
        }
    }
}

void siluMultiply(float* gate, const float* up, int count) { chosen().siluMultiply(gate, up, count); }

void rmsNormalize(const float* x, const float* scale, float eps, float* out, int count) {
    chosen().rmsNormalize(x, scale, eps, out, count);
}

void add(float* y, const float* x, int count) { chosen().add(y, x, count); }

int argmax(const float* x, int count) { return chosen().argmax(x, count); }

}  // namespace tovu::vesk::kernels
