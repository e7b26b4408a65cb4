/*
 * Pins down how the size hint in an image's Markdown is read, named as a preset and rewritten. The
 * tests go from the bare hint ("200", "640x480") to the last "|" piece of a presentation, then to
 * whole image texts in both the `![[...]]` and `![...](...)` forms. The last two apply a preset
 * and check the new text and where the selection lands. Ranges are a location and a length in
 * UTF-16 units, which is why the image texts are `u""` strings while the bare hints are UTF-8.
 */
#include "TovuMarkdown/Images/MarkdownImageEmbedText.h"
#include "TovuMarkdown/Images/MarkdownImageSize.h"
#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;
using Hint = MarkdownImageSizeHint;

TEST(MarkdownImageSizeHintTests, parsesWidthsAndSizesOnly) {
    // Spaces, tabs and Unicode spaces around the number are dropped, but a line break is not, so
    // "200\n" is no hint. Leading zeros are read away, while a zero width or height makes the
    // whole hint invalid. The upper limit is 2^53, because a double cannot hold 9007199254740993
    // and would change the user's number on the way back.
    const std::pair<std::string, std::optional<Hint>> cases[] = {
        {"200", Hint{200, std::nullopt}},
        {" \t200 ", Hint{200, std::nullopt}},
        {"\u00a0200\u3000", Hint{200, std::nullopt}},
        {"200x100", Hint{200, 100}},
        {"007", Hint{7, std::nullopt}},
        {"9007199254740992", Hint{9007199254740992.0, std::nullopt}},  // 2^53, still exact
        {"9007199254740993", std::nullopt},                            // would be written back as ...992
        {"99999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"200x0", std::nullopt},
        {"x100", std::nullopt},
        {"200x", std::nullopt},
        {"200X100", std::nullopt},
        {"200\u00d7100", std::nullopt},
        {"2e2", std::nullopt},
        {"+200", std::nullopt},
        {"-200", std::nullopt},
        {"200.5", std::nullopt},
        {"1x2x3", std::nullopt},
        {"200\n", std::nullopt},
        {"\uff12\uff10\uff10", std::nullopt},  // full-width digits are no decimal digits here
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Hint::parse(std::string_view(text)), expected) << text;
}

TEST(MarkdownImageSizeHintTests, writesWholeNumbersAndReadsThemBack) {
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ((Hint{200, std::nullopt}.written()), "200");
    EXPECT_EQ((Hint{640, 480}.written()), "640x480");
    // Fractions are rounded to the nearest whole number, 199.5 up to 200 and 100.49 down to 100,
    // since the reader accepts no decimal point.
    EXPECT_EQ((Hint{199.5, 100.49}.written()), "200x100");
    // A width beyond the readable range is written as 2^53, the largest number `parse` accepts.
    EXPECT_EQ((Hint{1e300, std::nullopt}.written()), "9007199254740992");
    for (const char* text : {"1", "640x480", "9007199254740992x3"}) {
        EXPECT_EQ(Hint::parse(std::string_view(text))->written(), text);
    }
}

TEST(MarkdownImageSizeHintTests, readsTheLastPieceOfAPresentation) {
    // Only the piece after the last "|" counts. "200|Cat" ends in a word and "Cat|200|" ends in an
    // empty piece, so neither has a hint, though both contain a valid number.
    const std::pair<std::u16string, std::optional<Hint>> cases[] = {
        {u"Cat|200", Hint{200, std::nullopt}},
        {u"200", Hint{200, std::nullopt}},
        {u"200|Cat", std::nullopt},
        {u"Cat|200|", std::nullopt},
        {u"", std::nullopt},
        {u"Cat|\u0301200", std::nullopt},  // the "|" carries a combining mark: one piece
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Hint::inPresentation(text), expected) << toUTF8(text);
}

TEST(MarkdownImageSizeTests, tellsThePresetOfEachImageText) {
    using S = MarkdownImageSize;
    // No hint means large and a width of exactly 200 means small. Any other hint, such as 300 or
    // 200x100, matches no preset and gives none. Text that is no image at all also answers large,
    // so this result cannot be used to tell whether there is an image.
    const std::pair<std::u16string, std::optional<S>> cases[] = {
        {u"![[cat.png]]", S::large},
        {u"![[cat.png|200]]", S::small},
        {u"![[cat.png|Cat|200]]", S::small},
        {u"![[cat.png|300]]", std::nullopt},
        {u"![[cat.png|200x100]]", std::nullopt},
        {u"![Cat|200](cat.png)", S::small},
        {u"![200](cat.png)", S::small},
        {u"![Cat](cat.png)", S::large},
        {u"![Cat|200]", S::large},  // no "(" after the "]": no image
        {u"![Cat|200] (cat.png)", S::large},
        {u"[Cat|200](cat.png)", S::large},  // a link, no image
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MarkdownImageSizes::of(text), expected) << toUTF8(text);
    EXPECT_EQ(MarkdownImageEmbedText::read(u"![Cat|200]"), std::nullopt);
    // An embed without a name is still read as an image text, just one without a hint.
    EXPECT_EQ(MarkdownImageEmbedText::read(u"![[]]")->hint(), std::nullopt);
    EXPECT_EQ(MarkdownImageSizes::fromRawValue("small"), S::small);
    EXPECT_EQ(MarkdownImageSizes::fromRawValue("Small"), std::nullopt);
    EXPECT_EQ(MarkdownImageSizes::title(S::large), "Large");
}

TEST(MarkdownImageSizeTests, rewritesOnlyTheHint) {
    using S = MarkdownImageSize;
    struct Case {
        std::u16string image;
        S size;
        std::optional<std::u16string> result;  // none: no edit
    };
    // Small replaces an existing hint or adds one at the end; large removes the hint together with
    // its "|". Empty pieces are kept, so "||" becomes "|||200", but an empty alt text takes "200"
    // without a bar. The "]" inside a quoted title must not be taken for the end of the alt text.
    // An image that already has the asked size yields no edit.
    const Case cases[] = {
        {u"![[cat.png]]", S::small, u"![[cat.png|200]]"},
        {u"![[cat.png|Cat|640x480]]", S::small, u"![[cat.png|Cat|200]]"},
        {u"![[cat.png|Cat|640x480]]", S::large, u"![[cat.png|Cat]]"},
        {u"![[cat.png||]]", S::small, u"![[cat.png|||200]]"},
        {u"![Cat](cat.png)", S::small, u"![Cat|200](cat.png)"},
        {u"![](cat.png)", S::small, u"![200](cat.png)"},
        {u"![200](cat.png)", S::large, u"![](cat.png)"},
        {u"![a](b \"t]\")", S::small, u"![a|200](b \"t]\")"},
        {u"![[cat.png|200]]", S::small, std::nullopt},
        {u"![Cat](cat.png)", S::large, std::nullopt},
        {u"just text", S::small, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto edit = MarkdownImageSizes::edit(c.size, {0, static_cast<int64_t>(c.image.size())}, c.image, {0, 0});
        EXPECT_EQ(edit ? std::optional(edit->applied(c.image)) : std::nullopt, c.result) << toUTF8(c.image);
    }
}

TEST(MarkdownImageSizeTests, movesTheSelectionWithTheText) {
    const std::u16string text = u"ab ![[cat.png]] cd";  // the image is 12 units at 3, grows by 4
    const platform::Utf16Range image{3, 12};
    // With 4 units added, the image ends at 19 instead of 15. Both ends of a selection move
    // separately: {5, 12} runs from 5 to 17, its start inside the image goes to 19 and its end
    // after the image to 21, which gives {19, 2}.
    const std::pair<platform::Utf16Range, platform::Utf16Range> cases[] = {
        {{15, 0}, {19, 0}},  // right after it: moves on by 4
        {{7, 0}, {19, 0}},   // inside: to the end of the new text
        {{1, 0}, {1, 0}},    // before: stays
        {{3, 0}, {3, 0}},    // at its start: stays
        {{1, 8}, {1, 18}},   // from before to inside: the end goes to the new end
        {{5, 12}, {19, 2}},  // from inside to after
        {{0, 18}, {0, 22}},
    };
    for (const auto& [selection, expected] : cases) {
        const auto edit = MarkdownImageSizes::edit(MarkdownImageSize::small, image, text, selection);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->selectedRange, expected) << selection.location << "+" << selection.length;
    }
    // An image range that does not lie within the text gives no edit: one starts before it, the
    // other ends at 19 in a text of 18 units.
    EXPECT_EQ(MarkdownImageSizes::edit(MarkdownImageSize::small, {-1, 12}, text, {}), std::nullopt);
    EXPECT_EQ(MarkdownImageSizes::edit(MarkdownImageSize::small, {7, 12}, text, {}), std::nullopt);
}

}  // namespace
}  // namespace tovu
