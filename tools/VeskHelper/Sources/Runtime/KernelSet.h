#pragma once

#include "Runtime/Kernels.h"

// The two builds of the hot kernels: plain C++ for any x86-64 processor, and AVX2 with FMA and
// F16C, compiled with those instructions enabled in its own file only.
namespace tovu::vesk::kernels {

// Quantized kernels come in one version per bit width, indexed by bits / 4 - 1, and per kind of
// scales, indexed by bfloat16Scales.
struct KernelSet {
    void (*quantizedMatVec[2][2])(const QuantizedRows&, const QuantizedInput&, int, int, float*);
    // The values, residuals and step of quantizeInput for one block; returns the block's sum as quantized.
    float (*quantizeBlock)(const float*, int, std::int16_t*, std::int16_t*, float*);
    void (*dequantizeRows[2][2])(const QuantizedRows&, int, int, float*);
    float (*dot)(const float*, const float*, int);
    void (*addScaled)(float*, const float*, float, int);
    void (*storeHalves)(const float*, std::uint16_t*, int);
    void (*attend)(const float*, int, const std::uint16_t*, const std::uint16_t*, int, int, float*, float*, float*);
    void (*siluMultiply)(float*, const float*, int);
    void (*rmsNormalize)(const float*, const float*, float, float*, int);
    void (*add)(float*, const float*, int);
};

// Largest head dimension and queries per key-value head that the attention kernels take.
constexpr int largestHeadDim = 512;
constexpr int mostQueriesPerKey = 16;

// Half floats in plain C++; every build reads and writes halves with these same values.
std::uint16_t portableHalfOf(float value);

extern const KernelSet portableKernels;
extern const KernelSet avx2Kernels;

}  // namespace tovu::vesk::kernels
