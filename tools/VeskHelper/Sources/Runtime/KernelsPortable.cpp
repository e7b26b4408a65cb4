#include "Runtime/KernelSet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>


namespace tovu::vesk::kernels {

namespace portable {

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

template <int bits, bool bfloat16>
void quantizedRows(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    const int groups = rows.groupsPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * rows.bytesPerRow();
        float total = 0;
        for (int g = 0; g < groups; ++g) {
            const float scale = groupValue<bfloat16>(rows.scales, long(r) * groups + g);
            for (int first = g * rows.groupSize; first < (g + 1) * rows.groupSize; first += x.block) {
                std::int32_t sum = 0;
                for (int k = first; k < first + x.block; ++k) {
                    sum += valueAt<bits>(packed, k) * x.values[k];
                }
                total += float(sum) * (scale * x.steps[first / x.block]);
            }
            total += groupValue<bfloat16>(rows.biases, long(r) * groups + g) * x.groupSums[g];
        }
        y[r] = total;
    }
}

float quantizeBlock(const float* x, int count, std::int16_t* values, float* step) {
    float top = 0;
    for (int i = 0; i < count; ++i) {
        top = std::max(top, std::abs(x[i]));
    }
    const float inverse = top > 0 ? 32767.0f / top : 0.0f;
    *step = top / 32767.0f;
    std::int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        // The same bounds, NaN handling and rounding as the vector build, so both give the same codes.
        float scaled = x[i] * inverse;
        scaled = scaled > -32767.0f ? scaled : -32767.0f;
        scaled = scaled < 32767.0f ? scaled : 32767.0f;
        values[i] = std::int16_t(std::nearbyint(scaled));
        sum += values[i];
    }
    return *step * float(sum);
}

float dot(const float* a, const float* b, int count) {
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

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

void attend(const float* queries, int queryCount, const float* keys, const float* values, int positions,
            int headDim, float* outputs) {
    std::vector<float> scores(static_cast<std::size_t>(positions));
    for (int g = 0; g < queryCount; ++g) {
        const float* query = queries + long(g) * headDim;
        float* output = outputs + long(g) * headDim;
        float highest = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j) {
            scores[std::size_t(j)] = dot(query, keys + long(j) * headDim, headDim);
            highest = std::max(highest, scores[std::size_t(j)]);
        }
        float total = 0;
        for (auto& score : scores) {
            score = std::exp(score - highest);
            total += score;
        }
        std::fill_n(output, headDim, 0.0f);
        for (int j = 0; j < positions; ++j) {
            addScaled(output, values + long(j) * headDim, scores[std::size_t(j)] / total, headDim);
        }
    }
}

void siluMultiply(float* gate, const float* up, int count) {
    for (int i = 0; i < count; ++i) {
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
    }
}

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

}  // namespace portable

const KernelSet portableKernels = {{{portable::quantizedRows<4, false>, portable::quantizedRows<4, true>},
                                    {portable::quantizedRows<8, false>, portable::quantizedRows<8, true>}},
                                   portable::quantizeBlock,
                                   {{portable::dequantizeBits<4, false>, portable::dequantizeBits<4, true>},
                                    {portable::dequantizeBits<8, false>, portable::dequantizeBits<8, true>}},
                                 portable::dot,
                                 portable::addScaled,
                                 portable::attend,
                                 portable::siluMultiply,
                                 portable::rmsNormalize,
                                 portable::add};

}  // namespace tovu::vesk::kernels
