#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovu::CommonUnits {

// How many UTF-16 units two texts share at their start (`prefix`) or at their end (`suffix`), at
// most the shorter one's length: a plain unit-for-unit comparison, sixteen units a step, for the
// long stretches an edit of a long note leaves alike.

#if defined(__SSE2__)
// Bits 2k and 2k + 1 set when unit k of the sixteen at `x` equals that at `y`.
inline unsigned alike(const char16_t* x, const char16_t* y) {
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8)));
    return static_cast<unsigned>(_mm_movemask_epi8(low)) | (static_cast<unsigned>(_mm_movemask_epi8(high)) << 16);
}
#endif

inline std::size_t prefix(std::u16string_view a, std::u16string_view b) {
    const std::size_t size = a.size() < b.size() ? a.size() : b.size();
    const char16_t* x = a.data();
    const char16_t* y = b.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const unsigned mask = alike(x + i, y + i);
        if (mask != 0xFFFFFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
    }
#else
    for (; i + 4 <= size; i += 4) {
        std::uint64_t p = 0, q = 0;
        std::memcpy(&p, x + i, 8);
        std::memcpy(&q, y + i, 8);
        if (p != q) break;
    }
#endif
    while (i < size && x[i] == y[i]) ++i;
    return i;
}

inline std::size_t suffix(std::u16string_view a, std::u16string_view b) {
    const std::size_t size = a.size() < b.size() ? a.size() : b.size();
    const char16_t* x = a.data() + a.size();
    const char16_t* y = b.data() + b.size();
    std::size_t n = 0;  // units alike at the ends
#if defined(__SSE2__)
    for (; n + 16 <= size; n += 16) {
        const unsigned mask = alike(x - n - 16, y - n - 16);
        if (mask != 0xFFFFFFFFu) return n + static_cast<std::size_t>(__builtin_clz(~mask)) / 2;
    }
#else
    for (; n + 4 <= size; n += 4) {
        std::uint64_t p = 0, q = 0;
        std::memcpy(&p, x - n - 4, 8);
        std::memcpy(&q, y - n - 4, 8);
        if (p != q) break;
    }
#endif
    while (n < size && x[-1 - static_cast<std::ptrdiff_t>(n)] == y[-1 - static_cast<std::ptrdiff_t>(n)]) ++n;
    return n;
}

}  // namespace tovu::CommonUnits
