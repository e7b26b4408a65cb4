#pragma once

#include <type_traits>

#include "Runtime/Kernels.h"

// The builds of the hot kernels: plain C++ for any x86-64 processor; AVX2 with FMA and F16C; and
// AVX2's with the quantized products taken from an AVX-512 VNNI build. Each vector build is
// compiled with its instructions enabled in its own file only.
namespace tovu::vesk::kernels {

// Quantized kernels come in one version per bit width, indexed by bits / 4 - 1, and per kind of
// scales, indexed by bfloat16Scales.
using QuantizedMatVec = void (*)(const QuantizedRows&, const QuantizedInput&, int, int, float*);

// Calls rows(std::true_type) for an input with its residuals and rows(std::false_type) for the
// values alone, so that each build compiles its product once for either kind of input.
template <typename Rows>
[[gnu::always_inline]] inline void byResiduals(const QuantizedInput& x, Rows&& rows) {
    if (x.residuals != nullptr) {
        rows(std::true_type{});
    } else {
        rows(std::false_type{});
    }
}

// The largest 24-bit integer of quantizeInput, 0x7F7F7F: a block's largest value becomes it, and
// every integer's 16-bit value and the value's two bytes then fit their signed types.
constexpr float inputLimit = 8355711.0f;

struct KernelSet {
    QuantizedMatVec quantizedMatVec[2][2];
    // The values, residuals and step of quantizeInput for one block, and its planes where the
    // fifth argument is given (only to a build with `bytePlanes`, for a block of whole runs of 64);
    // returns the block's sum as quantized, and sets the last argument to the sum of the values alone.
    float (*quantizeBlock)(const float*, int, std::int16_t*, std::int16_t*, std::int8_t*, float*, float*);
    // Whether the build's products read the input's planes.
    bool bytePlanes;
    void (*dequantizeRows[2][2])(const QuantizedRows&, int, int, float*);
    float (*dot)(const float*, const float*, int);
    void (*addScaled)(float*, const float*, float, int);
    void (*storeHalves)(const float*, std::uint16_t*, int);
    void (*attend)(const float*, int, const std::uint16_t*, const std::uint16_t*, int, int, float*, float*, float*);
    void (*siluMultiply)(float*, const float*, int);
    void (*rmsNormalize)(const float*, const float*, float, float*, int);
    void (*add)(float*, const float*, int);
    int (*argmax)(const float*, int);
};

// Largest head dimension and queries per key-value head that the attention kernels take.
constexpr int largestHeadDim = 512;
constexpr int mostQueriesPerKey = 16;

// Half floats in plain C++; every build reads and writes halves with these same values.
std::uint16_t portableHalfOf(float value);

extern const KernelSet portableKernels;
extern const KernelSet avx2Kernels;
// The AVX-512 products, indexed as quantizedMatVec; a constant table, so that nothing built with
// those instructions runs before usesAvx512() is asked.
extern const QuantizedMatVec avx512QuantizedMatVec[2][2];
float avx512QuantizeBlock(const float* x, int count, std::int16_t* values, std::int16_t* residuals, std::int8_t* planes,
                          float* step, float* valueSum);
// avx2Kernels with the AVX-512 products and planes; call only where usesAvx512().
const KernelSet& avx512Kernels();

}  // namespace tovu::vesk::kernels
