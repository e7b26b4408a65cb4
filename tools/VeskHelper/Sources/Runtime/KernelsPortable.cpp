/*
 * Computes the kernels one value at a time in plain C++ and gathers them in portableKernels, a
 * table of function pointers. quantizeBlock turns a block of floats into a step, 16-bit values and
 * signed residuals; rowsOf multiplies packed codes by those integers, weighs each block by its
 * step and group scale, and adds the group biases. byResiduals picks the version of rowsOf with or
 * without the residual products. The conversions to and from half floats serve storeHalves and
 * attend, which reads its keys and values as halves. No state is kept between calls.
 */
#include "Runtime/KernelSet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tovu::vesk::kernels {

// With the sign masked off, the bits of a float order as its magnitude does, so integer
// comparisons pick the case. For 1.0, 0x3F800000 less 0x38000000 is 0x07800000, and shifted right
// by 13 gives 0x3C00.
std::uint16_t portableHalfOf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = std::uint16_t((bits >> 16) & 0x8000);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude > 0x7F800000) {
        // A NaN stays one, made quiet, with the top bits of its payload.
        return std::uint16_t(sign | 0x7E00 | ((magnitude >> 13) & 0x3FF));
    }
    if (magnitude >= 0x477FF000) {
        // From halfway between 65504, the largest half, and 65536 up.
        return std::uint16_t(sign | 0x7C00);
    }
    if (magnitude >= 0x38800000) {
        // A normal half: move the exponent's bias from 127 to 15 and round away 13 bits, ties to even.
        std::uint32_t rebiased = magnitude - 0x38000000;
        // The last kept bit decides a tie: dropped bits of exactly 0x1000 carry only when that bit
        // is 1. A carry out of the mantissa rightly raises the exponent, and the bound above keeps
        // it from reaching infinity.
        rebiased += 0xFFF + ((rebiased >> 13) & 1);
        return std::uint16_t(sign | (rebiased >> 13));
    }
    // A subnormal half or zero, in units of 2^-24.
    const int shift = 126 - int(magnitude >> 23);
    // Below 2^-25, less than half a unit, the result is a signed zero. Returning here also keeps
    // the shifts below within 32 bits, and float subnormals away from the implicit leading bit
    // added next.
    if (shift > 24) {
        return sign;
    }
    const std::uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
    const std::uint32_t units = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    // Rounding up from 0x3FF units gives 0x400, which is already the encoding of the smallest
    // normal half.
    return std::uint16_t(sign | (units + (rest > halfway || (rest == halfway && (units & 1) != 0) ? 1 : 0)));
}

float floatOfHalf(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    const std::uint32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F) {
        return std::bit_cast<float>(sign | 0x7F800000 | (mantissa << 13));
    }
    if (exponent == 0) {
        // 2^-24 per unit, exact in float.
        const float magnitude = float(mantissa) * 5.9604644775390625e-8f;
        return sign != 0 ? -magnitude : magnitude;
    }
    // 112 is the difference of the biases, 127 - 15: 0x3C00 has exponent 15, which becomes 127, so
    // the result is 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

namespace portable {

// Codes are unsigned. At 4 bits the even index is the low half of the byte: 0xA3 holds 3, then 10.
template <int bits>
int valueAt(const std::uint8_t* packed, int index) {
    if constexpr (bits == 8) {
        return packed[index];
    }
    const std::uint8_t byte = packed[index / 2];
    return index % 2 == 0 ? byte & 0x0F : byte >> 4;
}

// Scale or bias number `index` as a float.
template <bool bfloat16>
float groupValue(const void* values, long index) {
    if constexpr (bfloat16) {
        std::uint16_t bits;
        std::memcpy(&bits, static_cast<const std::uint8_t*>(values) + 2 * index, 2);
        return std::bit_cast<float>(std::uint32_t(bits) << 16);
    } else {
        return static_cast<const float*>(values)[index];
    }
}

// The group size must be a multiple of x.block, or a group's last block would run into the next
// group. Results go to y[r] by absolute row number, not counted from `begin`.
template <int bits, bool bfloat16, bool withResiduals>
void rowsOf(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    const int groups = rows.groupsPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * rows.bytesPerRow();
        float total = 0;
        for (int g = 0; g < groups; ++g) {
            const float scale = groupValue<bfloat16>(rows.scales, long(r) * groups + g);
            // `first` counts from the start of the row, so it indexes codes and input alike. With
            // groups of 128 and blocks of 64, group 1 takes blocks at 128 and 192, with steps 2
            // and 3.
            for (int first = g * rows.groupSize; first < (g + 1) * rows.groupSize; first += x.block) {
                // Blocks of up to 256 values fit: 255 * 32768 * 256 is 2,139,095,040, under 2^31.
                std::int32_t sum = 0;
                std::int32_t residual = 0;
                for (int k = first; k < first + x.block; ++k) {
                    sum += valueAt<bits>(packed, k) * x.values[k];
                    if constexpr (withResiduals) {
                        residual += valueAt<bits>(packed, k) * x.residuals[k];
                    }
                }
                const float step = scale * x.steps[first / x.block];
                // A residual counts 256ths of a step. Without residuals its sum stays 0 and the
                // second term adds nothing.
                total += float(sum) * step + float(residual) * (step / 256.0f);
            }
            total += groupValue<bfloat16>(rows.biases, long(r) * groups + g) * x.groupSums[g];
        }
        y[r] = total;
    }
}

template <int bits, bool bfloat16>
void quantizedRows(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    byResiduals(x, [&](auto residuals) { rowsOf<bits, bfloat16, decltype(residuals)::value>(rows, x, begin, end, y); });
}

// Returns the block's sum as quantized with residuals, while valueSum gets the sum of the values
// alone. The planes are not written. A block of zeros gets step 0 and all-zero integers.
float quantizeBlock(const float* x, int count, std::int16_t* values, std::int16_t* residuals, std::int8_t*, float* step,
                    float* valueSum) {
    float top = 0;
    for (int i = 0; i < count; ++i) {
        // The order of arguments matters: with `top` first, a NaN compares false and `top` is
        // kept.
        top = std::max(top, std::abs(x[i]));
    }
    const float inverse = top > 0 ? inputLimit / top : 0.0f;
    *step = top / (inputLimit / 256.0f);
    std::int32_t sum = 0;
    std::int32_t residualSum = 0;
    for (int i = 0; i < count; ++i) {
        // The same bounds, NaN handling and rounding as the vector build, so both give the same codes.
        float scaled = x[i] * inverse;
        // A NaN fails this comparison and becomes the lower bound, so the conversion to an integer
        // below never sees one.
        scaled = scaled > -inputLimit ? scaled : -inputLimit;
        scaled = scaled < inputLimit ? scaled : inputLimit;
        const auto whole = std::int32_t(std::nearbyint(scaled));
        // The low byte read as a signed one, -128 to 127.
        const std::int32_t residual = ((whole & 0xFF) ^ 0x80) - 0x80;
        // Taking the residual off first leaves an exact multiple of 256. For 200 the residual is
        // -56 and the value (200 + 56) / 256 = 1.
        values[i] = std::int16_t((whole - residual) / 256);
        residuals[i] = std::int16_t(residual);
        sum += values[i];
        residualSum += residual;
    }
    *valueSum = *step * float(sum);
    return *step * (float(sum) + float(residualSum) / 256.0f);
}

float dot(const float* a, const float* b, int count) {
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// Rows are written one after another from the start of `out`, so row `begin` lands at out[0],
// unlike in rowsOf.
template <int bits, bool bfloat16>
void dequantizeBits(const QuantizedRows& rows, int begin, int end, float* out) {
    const int groups = rows.groupsPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * rows.bytesPerRow();
        for (int k = 0; k < rows.cols; ++k) {
            const long group = long(r) * groups + k / rows.groupSize;
            *out++ = groupValue<bfloat16>(rows.scales, group) * float(valueAt<bits>(packed, k)) +
                     groupValue<bfloat16>(rows.biases, group);
        }
    }
}

void addScaled(float* y, const float* x, float a, int count) {
    for (int i = 0; i < count; ++i) {
        y[i] += a * x[i];
    }
}

void storeHalves(const float* x, std::uint16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = portableHalfOf(x[i]);
    }
}

// Softmax attention, one query at a time, with scores used unscaled. If highestOut is given,
// totalOut must be too: the outputs then stay undivided sums, relative to the highest score
// reported. Otherwise they are divided by the total.
void attend(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values, int positions,
            int headDim, float* outputs, float* highestOut, float* totalOut) {
    std::vector<float> scores(static_cast<std::size_t>(positions));
    for (int g = 0; g < queryCount; ++g) {
        const float* query = queries + long(g) * headDim;
        float* output = outputs + long(g) * headDim;
        float highest = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j) {
            float score = 0;
            for (int d = 0; d < headDim; ++d) {
                score += query[d] * floatOfHalf(keys[long(j) * headDim + d]);
            }
            scores[std::size_t(j)] = score;
            highest = std::max(highest, score);
        }
        float total = 0;
        for (auto& score : scores) {
            // Taking off the highest score keeps the exponential at 1 or below, where exp(100)
            // would overflow a float. Scores 100 and 98 give 1 and 0.135, so weights of 0.881 and
            // 0.119.
            score = std::exp(score - highest);
            total += score;
        }
        if (highestOut != nullptr) {
            highestOut[g] = highest;
            totalOut[g] = total;
        }
        const float divisor = highestOut != nullptr ? 1.0f : total;
        std::fill_n(output, headDim, 0.0f);
        for (int j = 0; j < positions; ++j) {
            const float weight = scores[std::size_t(j)] / divisor;
            for (int d = 0; d < headDim; ++d) {
                output[d] += weight * floatOfHalf(values[long(j) * headDim + d]);
            }
        }
    }
}

// Overwrites `gate` with gate * sigmoid(gate) * up. For a gate of -100 the exponential overflows
// to infinity and the quotient is a zero, not a NaN.
void siluMultiply(float* gate, const float* up, int count) {
    for (int i = 0; i < count; ++i) {
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
    }
}

// Inside the root, a positive eps keeps an all-zero x from dividing by zero. The factor is
// complete before the first write, so `out` may be `x` itself.
void rmsNormalize(const float* x, const float* scale, float eps, float* out, int count) {
    const float factor = 1.0f / std::sqrt(dot(x, x, count) / float(count) + eps);
    for (int i = 0; i < count; ++i) {
        out[i] = x[i] * factor * scale[i];
    }
}

void add(float* y, const float* x, int count) {
    for (int i = 0; i < count; ++i) {
        y[i] += x[i];
    }
}

// The first of equal maxima wins, and an empty or all-NaN input gives 0.
int argmax(const float* x, int count) {
    int best = 0;
    float top = -std::numeric_limits<float>::infinity();
    bool found = false;
    // `found` lets a first -infinity count although it does not exceed `top`: for NaN, -infinity
    // the answer is 1.
    for (int i = 0; i < count; ++i) {
        // A NaN compares false both ways and is passed over.
        if (x[i] > top || (!found && x[i] == top)) {
            top = x[i];
            best = i;
            found = true;
        }
    }
    return best;
}

}  // namespace portable

// Entries are matched by position, so they must follow the order of KernelSet's members. In the
// paired tables the first index is bits / 4 - 1 and the second tells whether scales and biases are
// bfloat16.
const KernelSet portableKernels = {{{portable::quantizedRows<4, false>, portable::quantizedRows<4, true>},
                                    {portable::quantizedRows<8, false>, portable::quantizedRows<8, true>}},
                                   portable::quantizeBlock,
                                   false,
                                   {{portable::dequantizeBits<4, false>, portable::dequantizeBits<4, true>},
                                    {portable::dequantizeBits<8, false>, portable::dequantizeBits<8, true>}},
                                   portable::dot,
                                   portable::addScaled,
                                   portable::storeHalves,
                                   portable::attend,
                                   portable::siluMultiply,
                                   portable::rmsNormalize,
                                   portable::add,
                                   portable::argmax};

}  // namespace tovu::vesk::kernels
