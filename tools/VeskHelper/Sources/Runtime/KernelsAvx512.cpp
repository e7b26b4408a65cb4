// Built with AVX-512 (F, BW, VL) and VNNI; its functions run only after usesAvx512() said the
// processor has them, and nothing here runs at load time.
//
// Only the quantized products have their own version. On one core they are bound by how many
// cache lines of weights are in flight, which the reorder window caps: every instruction per byte
// of weights is room taken from loads ahead. VNNI's multiply-add that accumulates in place, over
// 64 codes a register, takes a quarter of the AVX2 kernel's instructions per byte.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Runtime/KernelSet.h"

namespace tovu::vesk::kernels {

namespace avx512 {

// Bytes ahead of the codes being read that a row's stream is fetched: the hardware prefetcher
// alone keeps too few lines in flight for one core to approach the memory's rate.
constexpr int prefetchDistance = 2048;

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

// Sixty-four consecutive codes starting at code `k` of a row, widened to 16 bits: codes k to k + 31
// in `low`, k + 32 to k + 63 in `high`.
template <int bits>
[[gnu::always_inline]] inline void sixtyFourCodes(const std::uint8_t* packed, int k, __m512i& low, __m512i& high) {
    if constexpr (bits == 8) {
        low = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + k)));
        high = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + k + 32)));
    } else {
        // Two codes a byte, the first in the low half: split the halves, then put them back in order.
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + k / 2));
        const __m256i mask = _mm256_set1_epi8(0x0F);
        const __m256i even = _mm256_and_si256(bytes, mask);
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), mask);
        // Within each 128-bit lane: codes of that lane's first 8 bytes, then of its last 8.
        const __m256i first = _mm256_unpacklo_epi8(even, odd);
        const __m256i second = _mm256_unpackhi_epi8(even, odd);
        low = _mm512_cvtepu8_epi16(_mm256_permute2x128_si256(first, second, 0x20));
        high = _mm512_cvtepu8_epi16(_mm256_permute2x128_si256(first, second, 0x31));
    }
}

// The integer sums of codes times the input's values and residuals over one block from code `first`.
template <int bits, bool withResiduals>
[[gnu::always_inline]] inline __m512 blockSum(const std::uint8_t* packed, const QuantizedInput& x, int first,
                                              __m512 residualUnit) {
    __m512i sums = _mm512_setzero_si512();
    __m512i residualSums = _mm512_setzero_si512();
    for (int k = first; k < first + x.block; k += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(packed + k * bits / 8 + prefetchDistance), _MM_HINT_T0);
        __m512i low, high;
        sixtyFourCodes<bits>(packed, k, low, high);
        const auto* values = reinterpret_cast<const __m512i*>(x.values + k);
        sums = _mm512_dpwssd_epi32(sums, low, _mm512_loadu_si512(values));
        sums = _mm512_dpwssd_epi32(sums, high, _mm512_loadu_si512(values + 1));
        if constexpr (withResiduals) {
            const auto* residuals = reinterpret_cast<const __m512i*>(x.residuals + k);
            residualSums = _mm512_dpwssd_epi32(residualSums, low, _mm512_loadu_si512(residuals));
            residualSums = _mm512_dpwssd_epi32(residualSums, high, _mm512_loadu_si512(residuals + 1));
        }
    }
    if constexpr (!withResiduals) {
        return _mm512_cvtepi32_ps(sums);
    }
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(residualSums), residualUnit, _mm512_cvtepi32_ps(sums));
}

// Codes times the input's 16-bit values, summed in 32-bit lanes one block at a time; each block's
// sum turns into floats once, weighed by its multiplier: the group's scale times the block's step.
// The multipliers of sixteen blocks are made at once, and alternate blocks add into two totals, so
// that no block waits for the one before. Blocks are whole multiples of 64 values here.
template <int bits, bool bfloat16, bool withResiduals>
void rowsOf(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    const int groups = rows.groupsPerRow();
    const int block = x.block;
    const int blocksPerGroup = rows.groupSize / block;
    const int blocks = groups * blocksPerGroup;
    const long bytesPerRow = rows.bytesPerRow();
    const __m512 residualUnit = _mm512_set1_ps(1.0f / 65534.0f);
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
                _mm512_store_ps(multipliers, _mm512_mul_ps(scales, _mm512_maskz_loadu_ps(lanes, x.steps + chunk)));
            } else {
                for (int b = 0; b < count; ++b) {
                    multipliers[b] = groupValue<bfloat16>(rows.scales, long(r) * groups + (chunk + b) / blocksPerGroup) *
                                     x.steps[chunk + b];
                }
            }
            int b = 0;
            for (; b + 2 <= count; b += 2) {
                const int first = (chunk + b) * block;
                even = _mm512_fmadd_ps(blockSum<bits, withResiduals>(packed, x, first, residualUnit),
                                       _mm512_set1_ps(multipliers[b]), even);
                odd = _mm512_fmadd_ps(blockSum<bits, withResiduals>(packed, x, first + block, residualUnit),
                                      _mm512_set1_ps(multipliers[b + 1]), odd);
            }
            if (b < count) {
                even = _mm512_fmadd_ps(blockSum<bits, withResiduals>(packed, x, (chunk + b) * block, residualUnit),
                                       _mm512_set1_ps(multipliers[b]), even);
            }
        }
        // The bias term, sixteen groups at a time: a masked load reads no further than the row's last.
        for (int g = 0; g < groups; g += 16) {
            const auto lanes = __mmask16((1u << std::min(16, groups - g)) - 1);
            odd = _mm512_fmadd_ps(groupValues<bfloat16>(rows.biases, long(r) * groups + g, lanes),
                                  _mm512_maskz_loadu_ps(lanes, x.groupSums + g), odd);
        }
        y[r] = _mm512_reduce_add_ps(_mm512_add_ps(even, odd));
    }
}

template <int bits, bool bfloat16>
void quantizedRows(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    if (x.block % 64 != 0) {
        avx2Kernels.quantizedMatVec[bits / 4 - 1][bfloat16](rows, x, begin, end, y);
        return;
    }
    byResiduals(x, [&](auto residuals) { rowsOf<bits, bfloat16, decltype(residuals)::value>(rows, x, begin, end, y); });
}

}  // namespace avx512

const QuantizedMatVec avx512QuantizedMatVec[2][2] = {
    {avx512::quantizedRows<4, false>, avx512::quantizedRows<4, true>},
    {avx512::quantizedRows<8, false>, avx512::quantizedRows<8, true>}};

}  // namespace tovu::vesk::kernels
