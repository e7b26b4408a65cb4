// Built with -mavx2 -mfma; its functions run only after usesAvx2() said the processor has both.
#include <immintrin.h>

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

[[gnu::always_inline]] inline __m256 lowEight(__m128i values) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(values)); }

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

template <int bits>
void quantizedRows(const QuantizedRows& rows, const float* x, const float* xGroupSums, int begin, int end,
                   float* y) {
    const int groups = rows.groupsPerRow();
    const int groupSize = rows.groupSize;
    const long bytesPerRow = rows.bytesPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * bytesPerRow;
        const float* scales = rows.scales + long(r) * groups;
        __m256 total = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g) {
            __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
            const int first = g * groupSize;
            for (int k = first; k < first + groupSize; k += 16) {
                const __m128i values = sixteenValues<bits>(packed, k);
                a0 = _mm256_fmadd_ps(lowEight(values), _mm256_loadu_ps(x + k), a0);
                a1 = _mm256_fmadd_ps(highEight(values), _mm256_loadu_ps(x + k + 8), a1);
            }
            total = _mm256_fmadd_ps(_mm256_add_ps(a0, a1), _mm256_set1_ps(scales[g]), total);
        }
        y[r] = horizontalSum(total) + dot(rows.biases + long(r) * groups, xGroupSums, groups);
    }
}

template <int bits>
void dequantizeBits(const QuantizedRows& rows, int begin, int end, float* out) {
    const int groups = rows.groupsPerRow();
    const long bytesPerRow = rows.bytesPerRow();
    for (int r = begin; r < end; ++r) {
        const std::uint8_t* packed = rows.packed + long(r) * bytesPerRow;
        for (int g = 0; g < groups; ++g) {
            const __m256 scale = _mm256_set1_ps(rows.scales[long(r) * groups + g]);
            const __m256 bias = _mm256_set1_ps(rows.biases[long(r) * groups + g]);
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

}  // namespace avx2

const KernelSet avx2Kernels = {{avx2::quantizedRows<4>, avx2::quantizedRows<8>},
                                 {avx2::dequantizeBits<4>, avx2::dequantizeBits<8>},
                                 avx2::dot,
                                 avx2::addScaled};

}  // namespace tovu::vesk::kernels
