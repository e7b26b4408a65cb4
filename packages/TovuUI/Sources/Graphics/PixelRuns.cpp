#include "TovuUI/Graphics/PixelRuns.h"

#include "TovuUI/Graphics/PixelBlend.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovu::ui {
namespace {

// A plain or clear stretch shorter than this stays with the picture's pixels: a run's start and end
// (and those of the run it would cut in two) cost more than blending such a stretch from the packed
// pixels. The gaps between a caption's letters are mostly shorter.
constexpr int shortestRun = 24;

// How many rows ahead the target's and the packed pixels are asked for: each row of a card starts on
// a memory page of its own, and the packed pixels come in pieces between plain runs, neither of
// which the processor foresees.
constexpr int prefetchRows = 4;

struct Rows {
    uchar* bits;
    qsizetype stride;
    const std::uint32_t* pixels;  // the packed pixels
    QPoint origin;
    QRect area;
};

// Row `y`'s pixels and runs within the area, its runs' stretches clipped to the area's columns.
struct Row {
    std::uint32_t* destination;
    const PixelRuns::Run *begin, *end;
};

// Where a run falls within the area's columns of the target: from, and how many (none or fewer).
inline std::pair<int, int> columns(const PixelRuns::Run& run, const Rows& at) {
    const int from = std::max(run.x + at.origin.x(), at.area.left());
    return {from, std::min(run.x + run.length + at.origin.x(), at.area.right() + 1) - from};
}

// The packed pixels of a pixels run from the target's column `from` on.
inline const std::uint32_t* sourceAt(const PixelRuns::Run& run, int from, const Rows& at) {
    return at.pixels + run.at + (from - at.origin.x() - run.x);
}

inline Row rowAt(const std::vector<PixelRuns::Run>& runs, const std::vector<std::uint32_t>& rows, const Rows& at,
                 int y) {
    const auto row = static_cast<std::size_t>(y - at.origin.y());
    if (y + prefetchRows <= at.area.bottom()) {
        const uchar* ahead = at.bits + (y + prefetchRows) * at.stride;
        for (int x = at.area.left(); x <= at.area.right(); x += 16) __builtin_prefetch(ahead + x * 4, 1);
        // And the packed pixels that row blends from, which are all of the picture it reads.
        for (auto r = rows[row + prefetchRows]; r < rows[row + prefetchRows + 1]; ++r)
            if (runs[r].kind == PixelRuns::Kind::pixels)
                for (int x = 0; x < runs[r].length; x += 16) __builtin_prefetch(at.pixels + runs[r].at + x);
    }
    return {reinterpret_cast<std::uint32_t*>(at.bits + y * at.stride), runs.data() + rows[row],
            runs.data() + rows[row + 1]};
}

void blendRunsNarrow(const std::vector<PixelRuns::Run>& runs, const std::vector<std::uint32_t>& rows, QRgb plain,
                     const Rows& at) {
    for (int y = at.area.top(); y <= at.area.bottom(); ++y) {
        const Row row = rowAt(runs, rows, at, y);
        for (const PixelRuns::Run* run = row.begin; run != row.end; ++run) {
            const auto [from, count] = columns(*run, at);
            for (int i = 0; i < count; ++i)
                row.destination[from + i] =
                    sourceOver(run->kind == PixelRuns::Kind::plain ? plain : sourceAt(*run, from, at)[i],
                               row.destination[from + i]);
        }
    }
}

#if defined(__x86_64__)
// Eight pixels of `destination` times the 16-bit factors in `inverse`, each channel / 255 as above.
__attribute__((target("avx2"), always_inline)) inline __m256i byteMul8(__m256i destination, __m256i inverse) {
    const __m256i low = _mm256_set1_epi32(0x00ff00ff), half = _mm256_set1_epi16(0x80);
    __m256i redBlue = _mm256_mullo_epi16(_mm256_and_si256(destination, low), inverse);
    __m256i alphaGreen = _mm256_mullo_epi16(_mm256_srli_epi16(destination, 8), inverse);
    redBlue = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(redBlue, _mm256_srli_epi16(redBlue, 8)), half), 8);
    alphaGreen = _mm256_andnot_si256(
        low, _mm256_add_epi16(_mm256_add_epi16(alphaGreen, _mm256_srli_epi16(alphaGreen, 8)), half));
    return _mm256_or_si256(redBlue, alphaGreen);
}

// For a plain colour every pixel has the same inverse alpha, and a rounded high multiply
// (`pmulhrsw`: (x * f + 2^14) >> 15) by one factor gives Qt's rounded x * ia / 255 for every channel
// value x for all but a few alphas, in one instruction where the general form takes five. The
// factor lies within a few of 257 * ia / 2; each candidate is checked on all 256 channel values, and
// an alpha without one keeps the general form (-1).
const std::array<std::int16_t, 256>& plainFactors() {
    static const std::array<std::int16_t, 256> factors = [] {
        std::array<std::int16_t, 256> found{};
        for (int ia = 0; ia < 256; ++ia) {
            found[static_cast<std::size_t>(ia)] = -1;
            for (int offset = 0; offset <= 16; ++offset) {
                // Nearest first: 0, -1, +1, -2, +2, ...
                const int factor = 257 * ia / 2 + (offset % 2 == 0 ? offset / 2 : -(offset + 1) / 2);
                if (factor < 0 || factor > 32767) continue;
                bool exact = true;
                for (std::uint32_t x = 0; x < 256 && exact; ++x)
                    exact = static_cast<std::uint32_t>(((static_cast<int>(x) * factor >> 14) + 1) >> 1) ==
                            (byteMul(x, static_cast<std::uint32_t>(ia)) & 0xff);
                if (exact) {
                    found[static_cast<std::size_t>(ia)] = static_cast<std::int16_t>(factor);
                    break;
                }
            }
        }
        return found;
    }();
    return factors;
}

// Eight pixels of `destination` under the plain colour `source`, whose inverse alpha's factor is
// `factor` (see plainFactors): each byte widened to 16 bits, multiplied and narrowed again.
__attribute__((target("avx2"), always_inline)) inline __m256i plainOver8(__m256i source, __m256i destination,
                                                                         __m256i factor) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_mulhrs_epi16(_mm256_unpacklo_epi8(destination, zero), factor);
    const __m256i high = _mm256_mulhrs_epi16(_mm256_unpackhi_epi8(destination, zero), factor);
    return _mm256_add_epi8(source, _mm256_packus_epi16(low, high));
}

// Each source pixel over its destination pixel, eight at a time.
__attribute__((target("avx2"), always_inline)) inline __m256i over8(__m256i source, __m256i destination) {
    // Each pixel's alpha into both 16-bit halves of its lane.
    const __m256i alphas = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                                            -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(source, alphas));
    return _mm256_add_epi8(source, byteMul8(destination, inverse));
}

// One, two or four pixels into the low quarter or half of a vector, and back.
__attribute__((target("avx2"), always_inline)) inline __m256i loadSome(const std::uint32_t* p, int n) {
    const __m128i v = n == 4   ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                      : n == 2 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                               : _mm_cvtsi32_si128(static_cast<int>(*p));
    return _mm256_zextsi128_si256(v);
}
__attribute__((target("avx2"), always_inline)) inline void storeSome(std::uint32_t* p, __m256i v, int n) {
    const __m128i low = _mm256_castsi256_si128(v);
    if (n == 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    else if (n == 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), low);
    else
        *p = static_cast<std::uint32_t>(_mm_cvtsi128_si32(low));
}

template <bool fromPicture, class Blend>
__attribute__((target("avx2"), always_inline)) inline void blendSome(std::uint32_t* d, const std::uint32_t* s, int n,
                                                                     const Blend& blend) {
    storeSome(d, blend(loadSome(d, n), fromPicture ? loadSome(s, n) : _mm256_setzero_si256()), n);
}

// `count` pixels from `d` blended by `blend` (destination, source -> result, eight pixels a vector;
// the source is the picture's pixels from `s` when `fromPicture`). Up to a 32-byte boundary and
// after the last whole vector it takes four, two and one pixels at a time with the same vector
// arithmetic, so the wide loads and stores between never straddle two cache lines and no pixel is
// blended by a slower scalar path (a row of a target whose rows start 16 bytes past such a boundary,
// as Qt allocates them, would otherwise blend eight of its pixels one by one).
template <bool fromPicture, class Blend>
__attribute__((target("avx2"), always_inline)) inline void blendStretch(std::uint32_t* d, const std::uint32_t* s,
                                                                        int count, const Blend& blend) {
    int i = 0;
    for (int n = 1; n <= 4; n *= 2)
        if ((reinterpret_cast<std::uintptr_t>(d + i) & static_cast<std::uintptr_t>(4 * n)) != 0 && i + n <= count) {
            blendSome<fromPicture>(d + i, fromPicture ? s + i : s, n, blend);
            i += n;
        }
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(d + i);
        _mm256_store_si256(
            p, blend(_mm256_load_si256(p), fromPicture ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))
                                                       : _mm256_setzero_si256()));
    }
    for (int n = 4; n >= 1; n /= 2)
        if (count - i >= n) {
            blendSome<fromPicture>(d + i, fromPicture ? s + i : s, n, blend);
            i += n;
        }
}

// The three blends of eight pixels (destination, source) that runs take.
struct PlainByFactor {
    __m256i source, factor;
    __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i d, __m256i) const {
        return plainOver8(source, d, factor);
    }
};
struct PlainByInverse {
    __m256i source, inverse;
    __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i d, __m256i) const {
        return _mm256_add_epi8(source, byteMul8(d, inverse));
    }
};
struct Picture {
    __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i d, __m256i s) const {
        return over8(s, d);
    }
};

__attribute__((target("avx2"))) void blendRunsWide(const std::vector<PixelRuns::Run>& runs,
                                                   const std::vector<std::uint32_t>& rows, QRgb plain, const Rows& at) {
    const __m256i plainSource = _mm256_set1_epi32(static_cast<int>(plain));
    const __m256i plainInverse = _mm256_set1_epi16(static_cast<short>(255 - (plain >> 24)));
    const std::int16_t factor = plainFactors()[255 - (plain >> 24)];
    const __m256i plainFactor = _mm256_set1_epi16(factor);
    const PlainByFactor plainByFactor{plainSource, plainFactor};
    const PlainByInverse plainByInverse{plainSource, plainInverse};
    for (int y = at.area.top(); y <= at.area.bottom(); ++y) {
        const Row row = rowAt(runs, rows, at, y);
        for (const PixelRuns::Run* run = row.begin; run != row.end; ++run) {
            const auto [from, count] = columns(*run, at);
            if (count <= 0) continue;
            std::uint32_t* d = row.destination + from;
            if (run->kind == PixelRuns::Kind::pixels)
                blendStretch<true>(d, sourceAt(*run, from, at), count, Picture{});
            else if (factor >= 0)
                blendStretch<false>(d, nullptr, count, plainByFactor);
            else
                blendStretch<false>(d, nullptr, count, plainByInverse);
        }
    }
}

const bool wide = __builtin_cpu_supports("avx2");
#endif

}  // namespace

PixelRuns::PixelRuns(QImage image, QRgb plain) : image_(std::move(image)), plain_(plain) {
    if (image_.isNull() || image_.format() != QImage::Format_ARGB32_Premultiplied) return;
    enum class Class : std::uint8_t { clear, plain, pixels };
    struct Stretch {
        int x, length;
        Class kind;
    };
    const auto classOf = [this](QRgb pixel) {
        if (pixel == 0) return Class::clear;
        return pixel == plain_ ? Class::plain : Class::pixels;
    };
    const int width = image_.width();
    std::vector<Stretch> stretches;
    rows_.reserve(static_cast<std::size_t>(image_.height()) + 1);
    rows_.push_back(0);
    for (int y = 0; y < image_.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        stretches.clear();
        for (int x = 0; x < width;) {
            const Class kind = classOf(line[x]);
            int end = x + 1;
            while (end < width && classOf(line[end]) == kind) ++end;
            // A short plain or clear stretch blends as well from the picture, and joins its neighbours.
            const Class kept = kind != Class::pixels && end - x < shortestRun ? Class::pixels : kind;
            if (!stretches.empty() && stretches.back().kind == kept)
                stretches.back().length += end - x;
            else
                stretches.push_back({x, end - x, kept});
            x = end;
        }
        for (const Stretch& s : stretches) {
            if (s.kind == Class::plain) runs_.push_back({s.x, s.length, Kind::plain});
            if (s.kind != Class::pixels) continue;
            runs_.push_back({s.x, s.length, Kind::pixels, static_cast<std::uint32_t>(pixels_.size())});
            pixels_.insert(pixels_.end(), line + s.x, line + s.x + s.length);
        }
        rows_.push_back(static_cast<std::uint32_t>(runs_.size()));
    }
}

std::vector<PixelRuns::Run> PixelRuns::row(int y) const {
    if (y < 0 || static_cast<std::size_t>(y) + 1 >= rows_.size()) return {};
    return {runs_.begin() + rows_[static_cast<std::size_t>(y)], runs_.begin() + rows_[static_cast<std::size_t>(y) + 1]};
}

void PixelRuns::blendOnto(QImage& target, QPoint origin, QRect clip) const {
    if (!hasRuns()) return;
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32) return;
    const QRect area = clip & target.rect() & QRect(origin, image_.size());
    if (area.isEmpty()) return;
    const Rows at{target.bits(), target.bytesPerLine(), pixels_.data(), origin, area};
#if defined(__x86_64__)
    if (wide) return blendRunsWide(runs_, rows_, plain_, at);
#endif
    blendRunsNarrow(runs_, rows_, plain_, at);
}

}  // namespace tovu::ui
