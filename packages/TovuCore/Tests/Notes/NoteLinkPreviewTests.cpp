/*
 * Pins how link card blocks in notes are read: an opening line is recognised, the lines inside
 * become fields, and the fields become a card with a title and an optional icon. The last checks
 * cover the shortened address that stands in for a blank title.
 */
#include "TovuCore/Notes/NoteLinkPreview.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Lines = std::vector<std::string_view>;
using Fields = std::map<std::string, std::string>;

// The fence needs a run of at least three equal characters, so two backticks followed by a tilde
// fail. Letter case and outer spaces are ignored, but a second word after the language is not.
TEST(NoteLinkPreview, RecognisesOpeningLines) {
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("```richlink"), "richlink");
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("~~~ CardLink"), "cardlink");
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("  ````RichLink  "), "richlink");
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("``richlink"), std::nullopt);
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("```richlink extra"), std::nullopt);
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("``~richlink"), std::nullopt);
    EXPECT_EQ(NoteLinkPreview::fenceLanguage("```swift"), std::nullopt);
}

TEST(NoteLinkPreview, ReadsFieldsOnlyOfBlocksWithAWebAddress) {
    struct Case {
        Lines body;
        Fields fields;
    };
    // A value starts after the first colon, so a title of "a: b" keeps its own colon. Known
    // escapes are decoded inside straight or curly quotes, while the unknown \q stays as written.
    // A repeated key keeps its last value, and an upper-case URL key does not count as the
    // address.
    const Case cases[] = {
        {{"url: https://example.com/a", "title: \"A \\u0041\"", "other: x", "no colon"},
         {{"url", "https://example.com/a"}, {"title", "A A"}}},
        {{"URL: https://example.com"}, {}},
        {{"url: \"https://example.com"}, {}},
        {{"url: ftp://example.com"}, {}},
        {{"url: mailto:a@example.com"}, {}},
        {{"url:"}, {}},
        {{"url: https://e.com", "title: \u201CCaf\\u00e9\u201D"}, {{"url", "https://e.com"}, {"title", "Caf\u00E9"}}},
        {{"url: https://e.com", "title: \u201Cbad \\q\u201D"}, {{"url", "https://e.com"}, {"title", "bad \\q"}}},
        {{"url: https://e.com", "title: a: b"}, {{"url", "https://e.com"}, {"title", "a: b"}}},
        {{"url: https://e.com", "title: one", "title: two"}, {{"url", "https://e.com"}, {"title", "two"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteLinkPreview::fenceFields(c.body), c.fields);
}

TEST(NoteLinkPreview, MakesCardsWithHostTitlesAndIcons) {
    EXPECT_EQ(NoteLinkPreview::parse({"url: https://example.com/page"}),
              (NoteLinkPreview{"https://example.com/page", "example.com", std::nullopt}));
    // A quoted empty title and a favicon without a value are treated as if their lines were
    // absent.
    EXPECT_EQ(NoteLinkPreview::parse({"url: https://example.com/page", "title: \"\"", "favicon:"}),
              (NoteLinkPreview{"https://example.com/page", "example.com", std::nullopt}));
    EXPECT_EQ(NoteLinkPreview::parse({"url: https://e.com", "title: T", "favicon: https://e.com/i.png"}),
              (NoteLinkPreview{"https://e.com", "T", "https://e.com/i.png"}));
    EXPECT_EQ(NoteLinkPreview::parse({"title: no address"}), std::nullopt);

    // A title of spaces falls back to the address with its path, whereas parse falls back to the
    // host alone.
    EXPECT_EQ((NoteLinkPreview{"https://e.com/x/", "   ", std::nullopt}.text()), "e.com/x");
    EXPECT_EQ(NoteLinkPreview::shortened("  HTTPS://Example.com/path/ "), "Example.com/path");
    // Removing the first scheme leaves another one in front of x, so the removal has to repeat.
    EXPECT_EQ(NoteLinkPreview::shortened("https://http://x"), "x");
    EXPECT_EQ(NoteLinkPreview::shortened("example.com/"), "example.com");
}

}  // namespace
}  // namespace tovu
