/*
 * Pins how note text is reduced to the short plain preview of a note. A body is walked block by
 * block, where a link card counts as one block and other text comes line by line; markup is
 * stripped from lines, and the pieces are joined until a character limit is reached. The same kind
 * of body is also searched for a link card that comes before any visible text.
 */
#include "TovuCore/Notes/NotePreview.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Five lines long and closed by a newline, so a test can append text directly after it.
const std::string card =
    "```richlink\nurl: https://example.com/a\ntitle: Example\nfavicon: https://example.com/i.png\n```\n";

TEST(NotePreview, StripsMarkupFromOneLine) {
    struct Case {
        std::string line;
        std::string plain;
    };
    // One quote marker with a space is removed per line, so a nested quote keeps its second
    // marker. An image embed whose alias is only a size, 300 or 300x200, disappears and leaves the
    // spaces around it, while a worded alias is kept. Underscores inside a word are not emphasis.
    const Case cases[] = {
        {"## Heading words", "Heading words"},
        {"> > nested quote", "> nested quote"},
        {">># deep", "deep"},
        {"- [x] done task", "done task"},
        {"12. numbered", "numbered"},
        {"```swift", ""},
        {"~~~", ""},
        {"- - -", ""},
        {"***", ""},
        {"See [the site](https://e.com) and ![alt text](p.png)", "See the site and alt text"},
        {"[[Note|Shown]] and [[Other#Part]]", "Shown and Other#Part"},
        {"Pic ![[photo.png|300x200]] and ![[photo.png|300]] gone", "Pic  and  gone"},
        {"![[doc.pdf|Read this]]", "Read this"},
        {"![[Recordings/X/mic.aac]]", ""},
        {"**bold** ~~gone~~ ==mark== `code` *em*", "bold gone mark code em"},
        {"snake_case and _emphasis_", "snake_case and emphasis"},
        {"escaped \\* star and \\# hash \\[x\\]", "escaped \\ star and # hash [x]"},
    };
    for (const auto& c : cases) EXPECT_EQ(NotePreview::strippingMarkup(c.line), c.plain) << c.line;
}

TEST(NotePreview, WalksBodiesWithCardsAsWholeBlocks) {
    std::vector<std::string> seen;
    const std::size_t lines =
        NotePreview::forEachBlock("First\n" + card + "```code\nx = 1\n```\nLast", [&](const auto& block) {
            if (const auto* line = std::get_if<std::string_view>(&block)) {
                // The line is copied into a string because the body passed in is a temporary that
                // is gone once the walk returns.
                seen.emplace_back(*line);
            } else {
                seen.push_back("card:" + std::get<NoteLinkPreview>(block).title);
            }
            return true;
        });
    // The result counts lines, not blocks: the card takes five of the ten lines but reaches the
    // callback once.
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "card:Example", "```code", "x = 1", "```", "Last"}));

    // A card block without a web address hands over its lines; an unclosed one is read at the end.
    seen.clear();
    // The fence lines of a card block are not handed over even when its content is, unlike those
    // of the code block above.
    NotePreview::forEachBlock("```cardlink\ntitle: Only a title\n```\n```richlink\nurl: https://e.com",
                              [&](const auto& block) {
                                  // The explicit conversion is needed because a string_view does
                                  // not convert to std::string implicitly.
                                  seen.push_back(std::holds_alternative<NoteLinkPreview>(block)
                                                     ? "card"
                                                     : std::string(std::get<std::string_view>(block)));
                                  return true;
                              });
    EXPECT_EQ(seen, (std::vector<std::string>{"title: Only a title", "card"}));
}

TEST(NotePreview, PreviewsStopOnceTheLimitIsReached) {
    EXPECT_EQ(NotePreview::previewText(std::string(30, 'a') + "\nsecond", 10),
              (NotePreview::Preview{std::string(10, 'a') + "\u2026", 1}));
    // The first three lines join to exactly ten characters, so the walk stops with a count of 3
    // and adds no ellipsis, although jk is still unread. In the next case the third line
    // overshoots and is cut.
    EXPECT_EQ(NotePreview::previewText("abcd\nefg\nh\njk", 10), (NotePreview::Preview{"abcd efg h", 3}));
    EXPECT_EQ(NotePreview::previewText("abcd\nefg\nhij\njk", 10), (NotePreview::Preview{"abcd efg h\u2026", 3}));
    // Blank lines are counted as read but add no text, and the closing newline does not start a
    // fourth line.
    EXPECT_EQ(NotePreview::previewText("\n\n  \n", 240), (NotePreview::Preview{"", 3}));
    EXPECT_EQ(NotePreview::previewText("", 240), (NotePreview::Preview{"", 0}));
    EXPECT_EQ(NotePreview::text("---\ntitle: x\n---\n# Hello\n\nWorld\r\nAgain", 240), "Hello World Again");
    EXPECT_EQ(NotePreview::previewText(card + "after", 240).text, "Example after");
}

TEST(NotePreview, FindsALeadingLinkCardBeforeAnyVisibleText) {
    // Blank lines, image embeds and rules show no text, so a card after them still leads.
    EXPECT_EQ(NotePreview::leadingLink("\n![[photo.png]]\n---\n" + card)->faviconURL, "https://example.com/i.png");
    EXPECT_EQ(NotePreview::leadingLink("Words first\n" + card), std::nullopt);
    EXPECT_EQ(NotePreview::leadingLink("no card"), std::nullopt);
    // This variant takes a whole note and skips its front matter before looking for the card.
    EXPECT_TRUE(NotePreview::leadingLinkOfNote("---\na: 1\n---\n" + card));
}

}  // namespace
}  // namespace tovu
