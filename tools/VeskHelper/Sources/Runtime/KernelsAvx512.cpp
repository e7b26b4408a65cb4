// Built with AVX-512 (F, BW, VL) and VNNI; its functions run only after usesAvx512() said the
// processor has them, and nothing here runs at load time.
//
// Only the quantized products and the input's quantization, with its planes, have their own
// version. On one core the products are bound by how many cache lines of weights are in flight,
// which the reorder window caps: every instruction per byte of weights is room taken from loads
// ahead. VNNI's multiply-add of unsigned by signed bytes, which accumulates in place over 64
// codes a register, reads the codes as they are stored, with no widening.
// GCC 12's AVX-512 intrinsics pass an undefined register as the unused source of their masked
// forms, which its -Wuninitialized takes for a read of an uninitialized value.
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Runtime/KernelSet.h"

namespace tovu::vesk::kernels {

namespace avx512 {

// Bytes ahead of the codes being read that a row's stream is fetched, into the second-level
// cache: the hardware prefetcher alone keeps too few lines in flight for one core to approach the
// memory's rate. Fetched into the first level 2 KiB ahead, one core read a 155 MB matrix at 14-15
// GB/s, into the second 8 KiB ahead at 19-21 GB/s, and decoding on one thread went from 18.4 to
// 24.2 tokens/s.
constexpr int prefetchDistance = 8192;

template <bool bfloat16>
[[gnu::always_inline]] inline float groupValue(const void* values, long index) {
    if constexpr (bfloat16) {
        std::uint16_t bits;
        std::memcpy(&bits, static_cast<const std::uint8_t*>(values) + 2 * index, 2);
        const std::uint32_t wide = std::uint32_t(bits) << 16;
        float value;
        std::memcpy(&value, &wide, 4);
        return value;
    } else {
        return static_cast<const float*>(values)[index];
    }
}

// Scales or biases `index` to `index + 15` as floats, those outside `lanes` zero and not read.
template <bool bfloat16>
[[gnu::always_inline]] inline __m512 groupValues(const void* values, long index, __mmask16 lanes) {
    if constexpr (bfloat16) {
        const __m256i halves = _mm256_maskz_loadu_epi16(lanes, static_cast<const std::uint16_t*>(values) + index);
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16));
    } else {
        return _mm512_maskz_loadu_ps(lanes, static_cast<const float*>(values) + index);
    }
}

// Sixty-four consecutive codes starting at code `k` of a row, a byte each, in order.
template <int bits>
[[gnu::always_inline]] inline __m512i sixtyFourCodes(const std::uint8_t* packed, int k) {
    if constexpr (bits == 8) {
        return _mm512_loadu_si512(packed + k);
    } else {
        // Two codes a byte, the first in the low half: each byte widened to 16 bits, its high half
        // moved to the upper byte.
        const __m512i words =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + k / 2)));
        return _mm512_or_si512(_mm512_and_si512(words, _mm512_set1_epi16(0x000F)),
                               _mm512_and_si512(_mm512_slli_epi16(words, 4), _mm512_set1_epi16(0x0F00)));
    }
}

// Codes times the input's integers over one block of `runs` runs of 64 from code `first`, as
// floats in sixteen lanes: unsigned codes times the signed bytes of the input's planes, four
// products a lane at a time.
template <int bits, bool withResiduals, int runs>
[[gnu::always_inline]] inline __m512 blockSum(const std::uint8_t* packed, const std::int8_t* planes, int first) {
    __m512i highs = _mm512_setzero_si512();
    __m512i lows = _mm512_setzero_si512();
    __m512i residuals = _mm512_setzero_si512();
    for (int run = 0; run < runs; ++run) {
        const int k = first + 64 * run;
        _mm_prefetch(reinterpret_cast<const char*>(packed + k * bits / 8 + prefetchDistance), _MM_HINT_T1);
        const __m512i codes = sixtyFourCodes<bits>(packed, k);
        const std::int8_t* bytes = planes + 3 * long(k);
        highs = _mm512_dpbusd_epi32(highs, codes, _mm512_loadu_si512(bytes));
        lows = _mm512_dpbusd_epi32(lows, codes, _mm512_loadu_si512(bytes + 64));
        if constexpr (withResiduals) {
            residuals = _mm512_dpbusd_epi32(residuals, codes, _mm512_loadu_si512(bytes + 128));
        }
    }
    // Codes times values: within 32 bits, as is each of its two parts.
    const __m512 values = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_slli_epi32(highs, 8), lows));
    if constexpr (!withResiduals) {
        return values;
    }
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(residuals), _mm512_set1_ps(1.0f / 256.0f), values);
}

// Each block's sum turns into floats once, weighed by its multiplier: the group's scale times the
// block's step. The multipliers of sixteen blocks are made at once, and alternate blocks add into
// two totals, so that no block waits for the one before. The block's length is a constant of each
// version, so that nothing of its bookkeeping is left in the loop.
template <int bits, bool bfloat16, bool withResiduals, int runs>
void rowsOf(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    constexpr int block = 64 * runs;
    const int groups = rows.groupsPerRow();
    const int blocksPerGroup = rows.groupSize / block;
    const int blocks = groups * blocksPerGroup;
    const long bytesPerRow = rows.bytesPerRow();
    const std::int8_t* const planes = x.planes;
    const float* const steps = x.steps;
    const float* const groupSums = x.groupSums;
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * bytesPerRow;
        __m512 even = _mm512_setzero_ps();
        __m512 odd = _mm512_setzero_ps();
        for (int chunk = 0; chunk < blocks; chunk += 16) {
            const int count = std::min(16, blocks - chunk);
            alignas(64) float multipliers[16];
            if (blocksPerGroup == 1) {
                const auto lanes = __mmask16((1u << count) - 1);
                const __m512 scales = groupValues<bfloat16>(rows.scales, long(r) * groups + chunk, lanes);
                _mm512_store_ps(multipliers, _mm512_mul_ps(scales, _mm512_maskz_loadu_ps(lanes, steps + chunk)));
            } else {
                for (int b = 0; b < count; ++b) {
                    multipliers[b] =
                        groupValue<bfloat16>(rows.scales, long(r) * groups + (chunk + b) / blocksPerGroup) *
                        steps[chunk + b];
                }
            }
            int b = 0;
            for (; b + 2 <= count; b += 2) {
                const int first = (chunk + b) * block;
                even = _mm512_fmadd_ps(blockSum<bits, withResiduals, runs>(packed, planes, first),
                                       _mm512_set1_ps(multipliers[b]), even);
                odd = _mm512_fmadd_ps(blockSum<bits, withResiduals, runs>(packed, planes, first + block),
                                      _mm512_set1_ps(multipliers[b + 1]), odd);
            }
            if (b < count) {
                even = _mm512_fmadd_ps(blockSum<bits, withResiduals, runs>(packed, planes, (chunk + b) * block),
                                       _mm512_set1_ps(multipliers[b]), even);
            }
        }
        // The bias term, sixteen groups at a time: a masked load reads no further than the row's last.
        for (int g = 0; g < groups; g += 16) {
            const auto lanes = __mmask16((1u << std::min(16, groups - g)) - 1);
            odd = _mm512_fmadd_ps(groupValues<bfloat16>(rows.biases, long(r) * groups + g, lanes),
                                  _mm512_maskz_loadu_ps(lanes, groupSums + g), odd);
        }
        y[r] = _mm512_reduce_add_ps(_mm512_add_ps(even, odd));
    }
}

template <int bits, bool bfloat16>
void quantizedRows(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    if (x.planes == nullptr) {
        avx2Kernels.quantizedMatVec[bits / 4 - 1][bfloat16](rows, x, begin, end, y);
        return;
    }
    byResiduals(x, [&](auto residuals) {
        constexpr bool withResiduals = decltype(residuals)::value;
        // Blocks are 64 to 256 values.
        constexpr QuantizedMatVec byRuns[] = {
            rowsOf<bits, bfloat16, withResiduals, 1>, rowsOf<bits, bfloat16, withResiduals, 2>,
            rowsOf<bits, bfloat16, withResiduals, 3>, rowsOf<bits, bfloat16, withResiduals, 4>};
        byRuns[x.block / 64 - 1](rows, x, begin, end, y);
    });
}

}  // namespace avx512

// As the AVX2 build quantizes, sixteen values at a time, with the planes made from the same
// integers as they are stored.
float avx512QuantizeBlock(const float* x, int count, std::int16_t* values, std::int16_t* residuals, std::int8_t* planes,
                          float* step, float* valueSum) {
    __m512 largest = _mm512_setzero_ps();
    for (int i = 0; i < count; i += 16) {
        // The running maximum second: a NaN of x is passed over, as std::max passes it over.
        largest = _mm512_max_ps(_mm512_abs_ps(_mm512_loadu_ps(x + i)), largest);
    }
    const float top = _mm512_reduce_max_ps(largest);
    const __m512 inverse = _mm512_set1_ps(top > 0 ? inputLimit / top : 0.0f);
    *step = top / (inputLimit / 256.0f);
    const __m512 lowest = _mm512_set1_ps(-inputLimit);
    const __m512 highest = _mm512_set1_ps(inputLimit);
    // The low byte of each 32-bit lane, taken as signed.
    const auto lowByte = [](__m512i whole) { return _mm512_srai_epi32(_mm512_slli_epi32(whole, 24), 24); };
    __m512i sum = _mm512_setzero_si512();
    __m512i residualSum = _mm512_setzero_si512();
    for (int i = 0; i < count; i += 16) {
        // Bounded first (a NaN becomes the lower bound), then rounded to nearest, ties to even.
        const __m512i whole = _mm512_cvtps_epi32(
            _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_loadu_ps(x + i), inverse), lowest), highest));
        const __m512i residual = lowByte(whole);
        const __m512i value = _mm512_srai_epi32(_mm512_sub_epi32(whole, residual), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), _mm512_cvtepi32_epi16(value));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residuals + i), _mm512_cvtepi32_epi16(residual));
        if (planes != nullptr) {
            std::int8_t* run = planes + 192 * (i / 64) + i % 64;
            const __m512i low = lowByte(value);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run),
                             _mm512_cvtepi32_epi8(_mm512_srai_epi32(_mm512_sub_epi32(value, low), 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 64), _mm512_cvtepi32_epi8(low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 128), _mm512_cvtepi32_epi8(residual));
        }
        sum = _mm512_add_epi32(sum, value);
        residualSum = _mm512_add_epi32(residualSum, residual);
    }
    const float valueTotal = float(_mm512_reduce_add_epi32(sum));
    *valueSum = *step * valueTotal;
    return *step * (valueTotal + float(_mm512_reduce_add_epi32(residualSum)) / 256.0f);
}

const QuantizedMatVec avx512QuantizedMatVec[2][2] = {{avx512::quantizedRows<4, false>, avx512::quantizedRows<4, true>},
                                                     {avx512::quantizedRows<8, false>, avx512::quantizedRows<8, true>}};

}  // namespace tovu::vesk::kernels
