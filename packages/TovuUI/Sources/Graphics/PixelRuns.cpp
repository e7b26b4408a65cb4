#include "TovuUI/Graphics/PixelRuns.h"

#include "TovuUI/Graphics/PixelBlend.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovu::ui {
namespace {

// A plain or clear stretch shorter than this stays with the picture's pixels: starting a run costs
// more than blending a few pixels from the picture.
constexpr int shortestRun = 8;

// How many rows ahead the target's and picture's pixels are asked for: each row of a card starts on
// a memory page of its own, and the picture is read only in patches, neither of which the processor
// foresees.
constexpr int prefetchRows = 4;

struct Rows {
    uchar* bits;
    qsizetype stride;
    const uchar* pictureBits;  // taken once: Qt's accessors are calls, and rows come by the thousand
    qsizetype pictureStride;
    QPoint origin;
    QRect area;
};

// Row `y`'s pixels and runs within the area, its runs' stretches clipped to the area's columns.
struct Row {
    std::uint32_t* destination;
    const std::uint32_t* source;  // the picture's row
    const PixelRuns::Run *begin, *end;
};

// Where a run falls within the area's columns of the target: from, and how many (none or fewer).
inline std::pair<int, int> columns(const PixelRuns::Run& run, const Rows& at) {
    const int from = std::max(run.x + at.origin.x(), at.area.left());
    return {from, std::min(run.x + run.length + at.origin.x(), at.area.right() + 1) - from};
}

inline Row rowAt(const std::vector<PixelRuns::Run>& runs, const std::vector<std::uint32_t>& rows, const Rows& at,
                 int y) {
    const auto row = static_cast<std::size_t>(y - at.origin.y());
    if (y + prefetchRows <= at.area.bottom()) {
        const uchar* ahead = at.bits + (y + prefetchRows) * at.stride;
        for (int x = at.area.left(); x <= at.area.right(); x += 16) __builtin_prefetch(ahead + x * 4, 1);
        // And the picture's pixels that row blends from, which are all the picture it reads.
        const uchar* picture = at.pictureBits + static_cast<qsizetype>(row + prefetchRows) * at.pictureStride;
        for (auto r = rows[row + prefetchRows]; r < rows[row + prefetchRows + 1]; ++r)
            if (runs[r].kind == PixelRuns::Kind::pixels)
                for (int x = runs[r].x; x < runs[r].x + runs[r].length; x += 16) __builtin_prefetch(picture + x * 4);
    }
    return {reinterpret_cast<std::uint32_t*>(at.bits + y * at.stride),
            reinterpret_cast<const std::uint32_t*>(at.pictureBits + static_cast<qsizetype>(row) * at.pictureStride),
            runs.data() + rows[row], runs.data() + rows[row + 1]};
}

void blendRunsNarrow(const std::vector<PixelRuns::Run>& runs, const std::vector<std::uint32_t>& rows, QRgb plain,
                     const Rows& at) {
    for (int y = at.area.top(); y <= at.area.bottom(); ++y) {
        const Row row = rowAt(runs, rows, at, y);
        for (const PixelRuns::Run* run = row.begin; run != row.end; ++run) {
            const auto [from, count] = columns(*run, at);
            for (int i = from; i < from + count; ++i)
                row.destination[i] = sourceOver(
                    run->kind == PixelRuns::Kind::plain ? plain : row.source[i - at.origin.x()], row.destination[i]);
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

// Each source pixel over its destination pixel, eight at a time.
__attribute__((target("avx2"), always_inline)) inline __m256i over8(__m256i source, __m256i destination) {
    // Each pixel's alpha into both 16-bit halves of its lane.
    const __m256i alphas = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                                            -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(source, alphas));
    return _mm256_add_epi8(source, byteMul8(destination, inverse));
}

__attribute__((target("avx2"))) void blendRunsWide(const std::vector<PixelRuns::Run>& runs,
                                                   const std::vector<std::uint32_t>& rows, QRgb plain, const Rows& at) {
    const __m256i plainSource = _mm256_set1_epi32(static_cast<int>(plain));
    const __m256i plainInverse = _mm256_set1_epi16(static_cast<short>(255 - (plain >> 24)));
    for (int y = at.area.top(); y <= at.area.bottom(); ++y) {
        const Row row = rowAt(runs, rows, at, y);
        for (const PixelRuns::Run* run = row.begin; run != row.end; ++run) {
            const auto [from, count] = columns(*run, at);
            if (count <= 0) continue;
            std::uint32_t* d = row.destination + from;
            // Up to a 32-byte boundary one by one, so the wide stores never straddle two cache lines
            // (masked stores are slow on some processors, and a load after one stalls).
            int i = std::min(count, static_cast<int>((32 - reinterpret_cast<std::uintptr_t>(d) % 32) % 32 / 4));
            if (run->kind == PixelRuns::Kind::plain) {
                for (int j = 0; j < i; ++j) d[j] = sourceOver(plain, d[j]);
                for (; i + 8 <= count; i += 8) {
                    auto* p = reinterpret_cast<__m256i*>(d + i);
                    _mm256_store_si256(p, _mm256_add_epi8(plainSource, byteMul8(_mm256_load_si256(p), plainInverse)));
                }
                for (; i < count; ++i) d[i] = sourceOver(plain, d[i]);
            } else {
                const std::uint32_t* s = row.source + (from - at.origin.x());
                for (int j = 0; j < i; ++j) d[j] = sourceOver(s[j], d[j]);
                for (; i + 8 <= count; i += 8) {
                    auto* p = reinterpret_cast<__m256i*>(d + i);
                    _mm256_store_si256(
                        p, over8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), _mm256_load_si256(p)));
                }
                for (; i < count; ++i) d[i] = sourceOver(s[i], d[i]);
            }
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
        for (const Stretch& s : stretches)
            if (s.kind != Class::clear)
                runs_.push_back({s.x, s.length, s.kind == Class::plain ? Kind::plain : Kind::pixels});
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
    const Rows at{target.bits(), target.bytesPerLine(), image_.constBits(), image_.bytesPerLine(), origin, area};
#if defined(__x86_64__)
    if (wide) return blendRunsWide(runs_, rows_, plain_, at);
#endif
    blendRunsNarrow(runs_, rows_, plain_, at);
}

}  // namespace tovu::ui
