// Built with -mavx2 -mfma -mf16c; its functions run only after usesAvx2() said the processor has all three.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/KernelSet.h"

namespace tovu::vesk::kernels {

namespace avx2 {

[[gnu::always_inline]] inline float horizontalSum(__m256 v) {
    const __m128 quad = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pair = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

// Sixteen consecutive quantized values starting at value `k` of a row, in order.
template <int bits>
[[gnu::always_inline]] inline __m128i sixteenValues(const std::uint8_t* packed, int k) {
    if constexpr (bits == 8) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k));
    }
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + k / 2));
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(bytes, mask);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
    return _mm_unpacklo_epi8(low, high);
}

[[gnu::always_inline]] inline __m256 lowEight(__m128i values) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(values));
}

[[gnu::always_inline]] inline __m256 highEight(__m128i values) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(values, 8)));
}

float dot(const float* a, const float* b, int count) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= count; i += 8) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    }
    float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// Scale or bias number `index` as a float.
template <bool bfloat16>
[[gnu::always_inline]] inline float groupValue(const void* values, long index) {
    if constexpr (bfloat16) {
        std::uint16_t bits;
        std::memcpy(&bits, static_cast<const std::uint8_t*>(values) + 2 * index, 2);
        return _mm_cvtss_f32(_mm_castsi128_ps(_mm_cvtsi32_si128(int(std::uint32_t(bits) << 16))));
    } else {
        return static_cast<const float*>(values)[index];
    }
}

// The dot product of `count` scales or biases starting at number `first` with `x`.
template <bool bfloat16>
float groupDot(const void* values, long first, const float* x, int count) {
    if constexpr (!bfloat16) {
        return dot(static_cast<const float*>(values) + first, x, count);
    } else {
        const auto* bytes = static_cast<const std::uint8_t*>(values) + 2 * first;
        __m256 sum = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i wide =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i)));
            sum = _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_slli_epi32(wide, 16)), _mm256_loadu_ps(x + i), sum);
        }
        float total = horizontalSum(sum);
        for (; i < count; ++i) {
            total += groupValue<true>(values, first + i) * x[i];
        }
        return total;
    }
}

// Thirty-two consecutive codes starting at code `k` of a row, widened to 16 bits: codes k to k + 15
// in `low`, k + 16 to k + 31 in `high`.
template <int bits>
[[gnu::always_inline]] inline void thirtyTwoCodes(const std::uint8_t* packed, int k, __m256i& low, __m256i& high) {
    if constexpr (bits == 8) {
        low = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k)));
        high = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k + 16)));
    } else {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k / 2));
        const __m128i mask = _mm_set1_epi8(0x0F);
        const __m128i even = _mm_and_si128(bytes, mask);
        const __m128i odd = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
        low = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(even, odd));
        high = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(even, odd));
    }
}

// Bytes ahead of the codes being read that a row's stream is fetched: the hardware prefetcher
// alone keeps too few lines in flight for one core to approach the memory's rate.
constexpr int prefetchDistance = 2048;

// The integer sums of codes times the input's values and residuals over one block from code
// `first`, as a float vector.
template <int bits, bool withResiduals>
[[gnu::always_inline]] inline __m256 blockSum(const std::uint8_t* packed, const QuantizedInput& x, int first,
                                              __m256 residualUnit) {
    __m256i sums = _mm256_setzero_si256();
    __m256i residualSums = _mm256_setzero_si256();
    for (int k = first; k < first + x.block; k += 32) {
        if (k % 64 == 0) {
            _mm_prefetch(reinterpret_cast<const char*>(packed + k * bits / 8 + prefetchDistance), _MM_HINT_T0);
        }
        __m256i low, high;
        thirtyTwoCodes<bits>(packed, k, low, high);
        const auto* values = reinterpret_cast<const __m256i*>(x.values + k);
        sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_madd_epi16(low, _mm256_loadu_si256(values)),
                                                       _mm256_madd_epi16(high, _mm256_loadu_si256(values + 1))));
        if constexpr (withResiduals) {
            const auto* residuals = reinterpret_cast<const __m256i*>(x.residuals + k);
            residualSums = _mm256_add_epi32(
                residualSums, _mm256_add_epi32(_mm256_madd_epi16(low, _mm256_loadu_si256(residuals)),
                                               _mm256_madd_epi16(high, _mm256_loadu_si256(residuals + 1))));
        }
    }
    if constexpr (!withResiduals) {
        return _mm256_cvtepi32_ps(sums);
    }
    return _mm256_fmadd_ps(_mm256_cvtepi32_ps(residualSums), residualUnit, _mm256_cvtepi32_ps(sums));
}

// Codes times the input's 16-bit values, summed in 32-bit lanes one block at a time; each block's
// sum turns into floats once, weighed by its multiplier: the group's scale times the block's step.
// Alternate blocks add into two totals, so that no block waits for the one before.
template <int bits, bool bfloat16, bool withResiduals>
void rowsOf(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    const int groups = rows.groupsPerRow();
    const int block = x.block;
    const int blocksPerGroup = rows.groupSize / block;
    const int blocks = groups * blocksPerGroup;
    const long bytesPerRow = rows.bytesPerRow();
    const __m256 residualUnit = _mm256_set1_ps(1.0f / 256.0f);
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * bytesPerRow;
        const long firstGroup = long(r) * groups;
        __m256 even = _mm256_setzero_ps();
        __m256 odd = _mm256_setzero_ps();
        const auto multiplier = [&](int b) {
            // Most groups are one block: no division then.
            const int group = blocksPerGroup == 1 ? b : b / blocksPerGroup;
            return _mm256_set1_ps(groupValue<bfloat16>(rows.scales, firstGroup + group) * x.steps[b]);
        };
        int b = 0;
        for (; b + 2 <= blocks; b += 2) {
            even =
                _mm256_fmadd_ps(blockSum<bits, withResiduals>(packed, x, b * block, residualUnit), multiplier(b), even);
            odd = _mm256_fmadd_ps(blockSum<bits, withResiduals>(packed, x, (b + 1) * block, residualUnit),
                                  multiplier(b + 1), odd);
        }
        if (b < blocks) {
            even =
                _mm256_fmadd_ps(blockSum<bits, withResiduals>(packed, x, b * block, residualUnit), multiplier(b), even);
        }
        y[r] =
            horizontalSum(_mm256_add_ps(even, odd)) + groupDot<bfloat16>(rows.biases, firstGroup, x.groupSums, groups);
    }
}

template <int bits, bool bfloat16>
void quantizedRows(const QuantizedRows& rows, const QuantizedInput& x, int begin, int end, float* y) {
    byResiduals(x, [&](auto residuals) { rowsOf<bits, bfloat16, decltype(residuals)::value>(rows, x, begin, end, y); });
}

[[gnu::always_inline]] inline int integerSum(__m256i v) {
    __m128i quad = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    quad = _mm_add_epi32(quad, _mm_shuffle_epi32(quad, 0x4E));
    quad = _mm_add_epi32(quad, _mm_shuffle_epi32(quad, 0xB1));
    return _mm_cvtsi128_si32(quad);
}

float quantizeBlock(const float* x, int count, std::int16_t* values, std::int16_t* residuals, std::int8_t*, float* step,
                    float* valueSum) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 largest = _mm256_setzero_ps();
    for (int i = 0; i < count; i += 8) {
        // The running maximum second: a NaN of x is passed over, as std::max passes it over.
        largest = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(x + i)), largest);
    }
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    const float top = _mm_cvtss_f32(_mm_max_ss(half, _mm_shuffle_ps(half, half, 1)));
    const __m256 inverse = _mm256_set1_ps(top > 0 ? inputLimit / top : 0.0f);
    *step = top / (inputLimit / 256.0f);
    const __m256 lowest = _mm256_set1_ps(-inputLimit);
    const __m256 highest = _mm256_set1_ps(inputLimit);
    __m256i sum = _mm256_setzero_si256();
    __m256i residualSum = _mm256_setzero_si256();
    // The 24-bit integer's low byte, taken as signed, and the 16-bit value above it.
    const auto split = [](__m256i whole, __m256i& residual) {
        residual = _mm256_srai_epi32(_mm256_slli_epi32(whole, 24), 24);
        return _mm256_srai_epi32(_mm256_sub_epi32(whole, residual), 8);
    };
    for (int i = 0; i < count; i += 16) {
        // Bounded first (a NaN becomes the lower bound), then rounded to nearest, ties to even.
        const __m256i wholeA = _mm256_cvtps_epi32(
            _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), inverse), lowest), highest));
        const __m256i wholeB = _mm256_cvtps_epi32(
            _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i + 8), inverse), lowest), highest));
        __m256i ra, rb;
        const __m256i a = split(wholeA, ra);
        const __m256i b = split(wholeB, rb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residuals + i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), 0xD8));
        sum = _mm256_add_epi32(sum, _mm256_add_epi32(a, b));
        residualSum = _mm256_add_epi32(residualSum, _mm256_add_epi32(ra, rb));
    }
    const float valueTotal = float(integerSum(sum));
    *valueSum = *step * valueTotal;
    return *step * (valueTotal + float(integerSum(residualSum)) / 256.0f);
}

template <int bits, bool bfloat16>
void dequantizeBits(const QuantizedRows& rows, int begin, int end, float* out) {
    const int groups = rows.groupsPerRow();
    const long bytesPerRow = rows.bytesPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * bytesPerRow;
        for (int g = 0; g < groups; ++g) {
            const __m256 scale = _mm256_set1_ps(groupValue<bfloat16>(rows.scales, long(r) * groups + g));
            const __m256 bias = _mm256_set1_ps(groupValue<bfloat16>(rows.biases, long(r) * groups + g));
            for (int k = g * rows.groupSize; k < (g + 1) * rows.groupSize; k += 16) {
                const __m128i values = sixteenValues<bits>(packed, k);
                _mm256_storeu_ps(out, _mm256_fmadd_ps(lowEight(values), scale, bias));
                _mm256_storeu_ps(out + 8, _mm256_fmadd_ps(highEight(values), scale, bias));
                out += 16;
            }
        }
    }
}

void addScaled(float* y, const float* x, float a, int count) {
    const __m256 factor = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(factor, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    }
    for (; i < count; ++i) {
        y[i] += a * x[i];
    }
}

// e^x to within a few units in the last place, for x in [-87, 88]: 2^n times a polynomial on the
// remainder after the nearest multiple of ln 2.
[[gnu::always_inline]] inline __m256 exponential(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    x = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), x);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_fmadd_ps(y, _mm256_mul_ps(x, x), _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
    const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(power));
}

float scalarExponential(float x) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, exponential(_mm256_set1_ps(x)));
    return lanes[0];
}

// Positions whose scores one pass holds; their keys and values stay in the second-level cache.
constexpr int block = 64;

// Fetches one cached row of `headDim` halves into the second-level cache.
[[gnu::always_inline]] inline void fetchRow(const std::uint16_t* row, int headDim) {
    constexpr int halvesPerLine = 32;
    for (int d = 0; d < headDim; d += halvesPerLine) {
        _mm_prefetch(reinterpret_cast<const char*>(row + d), _MM_HINT_T1);
    }
}

void storeHalves(const float* x, std::uint16_t* out, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    for (; i < count; ++i) {
        out[i] = portableHalfOf(x[i]);
    }
}

[[gnu::always_inline]] inline __m256 eightHalves(const std::uint16_t* halves) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves)));
}

// Without `highestOut` the outputs are normalised; with it they are the unnormalised sums of a part.
template <int queries>
void attendGroup(const float* q, const std::uint16_t* keys, const std::uint16_t* values, int positions, int headDim,
                 float* outputs, float* highestOut, float* totalOut) {
    alignas(32) float scores[queries][block];
    alignas(32) float accumulated[queries][largestHeadDim];
    float highest[queries];
    float total[queries];
    for (int g = 0; g < queries; ++g) {
        highest[g] = -std::numeric_limits<float>::infinity();
        total[g] = 0;
        std::fill_n(accumulated[g], headDim, 0.0f);
    }
    for (int start = 0; start < positions; start += block) {
        const int count = std::min(block, positions - start);
        for (int j = 0; j < count; ++j) {
            const std::uint16_t* key = keys + long(start + j) * headDim;
            // The next block's rows are fetched into the second-level cache as this one is read,
            // its keys along the scores and its values along the weighted sum, so that the
            // fetches spread over the whole block: with the hardware prefetcher alone one core
            // read a long cache at 6-7 GiB/s, with all of the next block fetched along the scores
            // at 9.5, spread so at 11; two blocks ahead or half of one were slower.
            if (start + block + j < positions) {
                fetchRow(keys + long(start + block + j) * headDim, headDim);
            }
            __m256 sums[queries];
            for (int g = 0; g < queries; ++g) {
                sums[g] = _mm256_setzero_ps();
            }
            for (int d = 0; d < headDim; d += 8) {
                const __m256 k = eightHalves(key + d);
#pragma GCC unroll 4
                for (int g = 0; g < queries; ++g) {
                    sums[g] = _mm256_fmadd_ps(_mm256_loadu_ps(q + g * headDim + d), k, sums[g]);
                }
            }
            for (int g = 0; g < queries; ++g) {
                scores[g][j] = horizontalSum(sums[g]);
            }
        }
        for (int g = 0; g < queries; ++g) {
            float blockHighest = scores[g][0];
            for (int j = 1; j < count; ++j) {
                blockHighest = std::max(blockHighest, scores[g][j]);
            }
            if (blockHighest > highest[g]) {
                // Earlier blocks were weighed against a lower maximum: scale them down once.
                const float correction = scalarExponential(highest[g] - blockHighest);
                total[g] *= correction;
                const __m256 factor = _mm256_set1_ps(correction);
                for (int d = 0; d < headDim; d += 8) {
                    _mm256_storeu_ps(accumulated[g] + d, _mm256_mul_ps(_mm256_loadu_ps(accumulated[g] + d), factor));
                }
                highest[g] = blockHighest;
            }
            const __m256 top = _mm256_set1_ps(highest[g]);
            __m256 sum = _mm256_setzero_ps();
            int j = 0;
            for (; j + 8 <= count; j += 8) {
                const __m256 weight = exponential(_mm256_sub_ps(_mm256_load_ps(scores[g] + j), top));
                _mm256_store_ps(scores[g] + j, weight);
                sum = _mm256_add_ps(sum, weight);
            }
            float rest = 0;
            for (; j < count; ++j) {
                scores[g][j] = scalarExponential(scores[g][j] - highest[g]);
                rest += scores[g][j];
            }
            total[g] += horizontalSum(sum) + rest;
        }
        // Positions in `ways` interleaved runs, each its own sum: one sum over all of them would
        // make every multiply-add wait for the one before.
        constexpr int ways = queries >= 4 ? 2 : 4;
        for (int d = 0; d < headDim; d += 8) {
            {
                // The next block's values, a share of its rows per slice of the head.
                const int first = start + block + d * block / headDim;
                const int last = std::min(positions, start + block + (d + 8) * block / headDim);
                for (int p = first; p < last; ++p) {
                    fetchRow(values + long(p) * headDim, headDim);
                }
            }
            __m256 sums[queries][ways];
            for (int g = 0; g < queries; ++g) {
                sums[g][0] = _mm256_loadu_ps(accumulated[g] + d);
                for (int w = 1; w < ways; ++w) {
                    sums[g][w] = _mm256_setzero_ps();
                }
            }
            // Unrolled, so that the sums live in registers: GCC 12 keeps a loop's array of them in
            // memory otherwise, each multiply-add then waiting on the store of the one before
            // (attention over a long context went from 10 to 17 GB/s on one core).
            int j = 0;
            for (; j + ways <= count; j += ways) {
#pragma GCC unroll 4
                for (int w = 0; w < ways; ++w) {
                    const __m256 v = eightHalves(values + long(start + j + w) * headDim + d);
#pragma GCC unroll 4
                    for (int g = 0; g < queries; ++g) {
                        sums[g][w] = _mm256_fmadd_ps(_mm256_set1_ps(scores[g][j + w]), v, sums[g][w]);
                    }
                }
            }
            for (; j < count; ++j) {
                const __m256 v = eightHalves(values + long(start + j) * headDim + d);
                for (int g = 0; g < queries; ++g) {
                    sums[g][0] = _mm256_fmadd_ps(_mm256_set1_ps(scores[g][j]), v, sums[g][0]);
                }
            }
            for (int g = 0; g < queries; ++g) {
                __m256 sum = sums[g][0];
                for (int w = 1; w < ways; ++w) {
                    sum = _mm256_add_ps(sum, sums[g][w]);
                }
                _mm256_storeu_ps(accumulated[g] + d, sum);
            }
        }
    }
    for (int g = 0; g < queries; ++g) {
        if (highestOut != nullptr) {
            highestOut[g] = highest[g];
            totalOut[g] = total[g];
        }
        const __m256 inverse = _mm256_set1_ps(highestOut != nullptr ? 1.0f : 1.0f / total[g]);
        for (int d = 0; d < headDim; d += 8) {
            _mm256_storeu_ps(outputs + g * headDim + d, _mm256_mul_ps(_mm256_loadu_ps(accumulated[g] + d), inverse));
        }
    }
}

void attend(const float* queries, int queryCount, const std::uint16_t* keys, const std::uint16_t* values, int positions,
            int headDim, float* outputs, float* highest, float* total) {
    if (headDim % 8 != 0 || headDim > largestHeadDim) {
        portableKernels.attend(queries, queryCount, keys, values, positions, headDim, outputs, highest, total);
        return;
    }
    const auto run = [&]<int group>(int done) {
        attendGroup<group>(queries + done * headDim, keys, values, positions, headDim, outputs + done * headDim,
                           highest != nullptr ? highest + done : nullptr, total != nullptr ? total + done : nullptr);
    };
    int done = 0;
    for (; done + 4 <= queryCount; done += 4) {
        run.template operator()<4>(done);
    }
    for (; done + 2 <= queryCount; done += 2) {
        run.template operator()<2>(done);
    }
    for (; done < queryCount; ++done) {
        run.template operator()<1>(done);
    }
}

void siluMultiply(float* gate, const float* up, int count) {
    int i = 0;
    const __m256 one = _mm256_set1_ps(1.0f);
    for (; i + 8 <= count; i += 8) {
        const __m256 g = _mm256_loadu_ps(gate + i);
        const __m256 e = exponential(_mm256_sub_ps(_mm256_setzero_ps(), g));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(_mm256_div_ps(g, _mm256_add_ps(one, e)), _mm256_loadu_ps(up + i)));
    }
    for (; i < count; ++i) {
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
    }
}

void rmsNormalize(const float* x, const float* scale, float eps, float* out, int count) {
    const float squares = dot(x, x, count);
    const __m256 factor = _mm256_set1_ps(1.0f / std::sqrt(squares / float(count) + eps));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(out + i,
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), factor), _mm256_loadu_ps(scale + i)));
    }
    const float scalar = 1.0f / std::sqrt(squares / float(count) + eps);
    for (; i < count; ++i) {
        out[i] = x[i] * scalar * scale[i];
    }
}

void add(float* y, const float* x, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
    }
    for (; i < count; ++i) {
        y[i] += x[i];
    }
}

// The largest value first, eight lanes in four registers at a time, then the first place it is at.
int argmax(const float* x, int count) {
    const __m256 lowest = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 a = lowest, b = lowest, c = lowest, d = lowest;
    int i = 0;
    // The running maximum second: a NaN of x is passed over.
    for (; i + 32 <= count; i += 32) {
        a = _mm256_max_ps(_mm256_loadu_ps(x + i), a);
        b = _mm256_max_ps(_mm256_loadu_ps(x + i + 8), b);
        c = _mm256_max_ps(_mm256_loadu_ps(x + i + 16), c);
        d = _mm256_max_ps(_mm256_loadu_ps(x + i + 24), d);
    }
    const __m256 all = _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d));
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(all), _mm256_extractf128_ps(all, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    float top = _mm_cvtss_f32(_mm_max_ss(half, _mm_shuffle_ps(half, half, 1)));
    for (int k = i; k < count; ++k) {
        top = x[k] > top ? x[k] : top;
    }
    const __m256 wanted = _mm256_set1_ps(top);
    for (int k = 0; k + 8 <= count; k += 8) {
        if (const int equal = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + k), wanted, _CMP_EQ_OQ))) {
            return k + __builtin_ctz(unsigned(equal));
        }
    }
    for (int k = count / 8 * 8; k < count; ++k) {
        if (x[k] == top) {
            return k;
        }
    }
    return 0;
}

}  // namespace avx2

const KernelSet avx2Kernels = {{{avx2::quantizedRows<4, false>, avx2::quantizedRows<4, true>},
                                {avx2::quantizedRows<8, false>, avx2::quantizedRows<8, true>}},
                               avx2::quantizeBlock,
                               false,
                               {{avx2::dequantizeBits<4, false>, avx2::dequantizeBits<4, true>},
                                {avx2::dequantizeBits<8, false>, avx2::dequantizeBits<8, true>}},
                               avx2::dot,
                               avx2::addScaled,
                               avx2::storeHalves,
                               avx2::attend,
                               avx2::siluMultiply,
                               avx2::rmsNormalize,
                               avx2::add,
                               avx2::argmax};

}  // namespace tovu::vesk::kernels
