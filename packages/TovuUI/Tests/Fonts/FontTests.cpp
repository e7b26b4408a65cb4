/*
 * Checks the font measurements that text layout builds on, with two backends. TestFont gives round
 * numbers that can be worked out by hand, while DejaVuFontBackend is compared with the font's
 * design units scaled to the point size. A Font is made for a backend that several fonts, and in
 * the last test several threads, share.
 */
#include "TovuUI/Fonts/DejaVuFontBackend.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tovu::ui {
namespace {

TEST(Font, TestFontHasRoundNumbers) {
    auto backend = std::make_shared<TestFont>();
    const Font font = Font::system(20, FontWeight::regular, false, backend);
    // At size 20 the ascender is 0.8 and the descender 0.2 of the size, so with no leading the
    // line height is 16 + 4 = 20.
    EXPECT_DOUBLE_EQ(font.ascender(), 16);
    EXPECT_DOUBLE_EQ(font.descender(), 4);
    EXPECT_DOUBLE_EQ(font.leading(), 0);
    EXPECT_DOUBLE_EQ(font.defaultLineHeight(), 20);
    EXPECT_DOUBLE_EQ(font.width(u"ab c"), 35);          // 3 × 10 + 5
    EXPECT_DOUBLE_EQ(font.width(u"\xD83D\xDE00"), 10);  // the low half advances 0
    EXPECT_EQ(font.glyphForScalar(0x2022), 0x2022);
    // Made with false, the test font lacks this glyph and answers 0, the value for a missing
    // glyph.
    EXPECT_EQ(Font::system(20, FontWeight::regular, false, std::make_shared<TestFont>(false)).glyphForScalar(0x2022),
              0);
    // Sizes that are not above zero fall back to the default; tiny ones are kept.
    EXPECT_DOUBLE_EQ(Font::system(0, FontWeight::regular, false, backend).pointSize(), Font::defaultSize);
    EXPECT_DOUBLE_EQ(Font::system(-3, FontWeight::regular, false, backend).pointSize(), Font::defaultSize);
    EXPECT_DOUBLE_EQ(Font::system(0.01, FontWeight::regular, false, backend).pointSize(), 0.01);
    // Fonts compare by value: two made separately from the same settings and backend are equal.
    EXPECT_EQ(font, Font::system(20, FontWeight::regular, false, backend));
    EXPECT_FALSE(font == font.withWeight(FontWeight::bold));
}

TEST(Font, DejaVuScalesItsDesignMetricsLinearly) {
    auto backend = std::make_shared<DejaVuFontBackend>();
    const Font font = Font::system(100, FontWeight::regular, false, backend);
    EXPECT_EQ(font.familyName(), "DejaVu Sans");
    // DejaVu Sans: 2048 units to the em, ascender 1901, descender 483, "H" 1540 units wide.
    EXPECT_NEAR(font.ascender(), 1901.0 / 2048 * 100, 1e-9);
    EXPECT_NEAR(font.descender(), 483.0 / 2048 * 100, 1e-9);
    EXPECT_NEAR(font.width(u"H"), 1540.0 / 2048 * 100, 1e-9);
    EXPECT_NEAR(Font::system(7, FontWeight::regular, false, backend).width(u"Hello"), font.width(u"Hello") * 0.07,
                1e-9);
    EXPECT_GT(font.withWeight(FontWeight::bold).width(u"Hello"), font.width(u"Hello"));
    const Font mono = Font::monospaced(10, FontWeight::regular, false, backend);
    EXPECT_DOUBLE_EQ(mono.width(u"i"), mono.width(u"W"));
    EXPECT_NE(font.glyphForScalar(0x2022), 0);

    // An emoji is one glyph on the high unit and nothing on the low one.
    Glyph g[2];
    // One glyph is written for each UTF-16 unit, so the array needs two places for this one emoji.
    font.glyphs(u"\xD83D\xDE00", g);
    EXPECT_EQ(g[1], nullGlyph);
}

TEST(Font, DejaVuAnswersFromManyThreadsAlike) {
    auto backend = std::make_shared<DejaVuFontBackend>();
    const Font font = Font::system(16, FontWeight::regular, false, backend);
    const double expected = font.width(u"The quick brown fox");
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and nothing is
    // reallocated meanwhile.
    std::vector<double> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                seen[t] = Font::system(16, FontWeight::regular, false, backend).width(u"The quick brown fox");
        });
    // The results may be read only after the joins, which order the threads' writes before the
    // reads.
    for (auto& t : threads) t.join();
    for (double w : seen) EXPECT_DOUBLE_EQ(w, expected);
}

}  // namespace
}  // namespace tovu::ui
