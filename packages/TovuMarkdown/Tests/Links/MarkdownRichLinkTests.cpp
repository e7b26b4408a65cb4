/*
 * Pins how a link card is written as a fenced text block and read back, and how its colours become
 * a card surface. The writer has one fixed form, while the reader accepts looser input, so the
 * tests compare exact text on the way out and whole cards on the way in. Finding a block,
 * refreshing one and recognising a pasted address build on those two directions. A rejected input
 * gives no value, except in the JSON form, which throws.
 */
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// Leaves the optional fields unset, so comparing a parsed card with this one also proves that the
// reader filled in nothing else.
MarkdownRichLink card(std::string url, std::string title) {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = std::move(title);
    return link;
}

TEST(MarkdownRichLinkTests, writesOnlyPresentFieldsInTheirOrder) {
    EXPECT_EQ(card("https://example.com/a", "Example").markdown(),
              "```richlink\nurl: \"https://example.com/a\"\ntitle: \"Example\"\n```\n");
    // An empty title gets no line at all. The empty description below is dropped in the same way
    // as one that was never set.
    EXPECT_EQ(card("https://example.com", "").markdown(), "```richlink\nurl: \"https://example.com\"\n```\n");

    MarkdownRichLink full = card("https://example.com/p?q=1", "Päge");
    full.description = "";
    full.host = "example.com";
    full.accent = "#aabbcc";
    full.size = MarkdownRichLinkSize::large;
    // Set after the size but written before it: the order of the lines comes from the writer, not
    // from the order of assignment.
    full.at = "2026-03-01T09:15:00+01:00";
    EXPECT_EQ(full.markdown(),
              "```richlink\nurl: \"https://example.com/p?q=1\"\ntitle: \"Päge\"\nhost: \"example.com\"\n"
              "accent: \"#aabbcc\"\nat: \"2026-03-01T09:15:00+01:00\"\nsize: \"large\"\n```\n");
}

TEST(MarkdownRichLinkTests, escapesQuotesBackslashesAndBreaksButNotSlashesAndReadsThemBack) {
    MarkdownRichLink link = card("https://example.com/a/b", "He said \"hi\" \\ then\nleft / right");
    link.host = "example.com";
    const auto text = link.markdown();
    // The break inside the title has to be written as a backslash and an n, because a raw one
    // would end the title's line and cut the value there.
    EXPECT_NE(text.find(R"(title: "He said \"hi\" \\ then\nleft / right")"), std::string::npos) << text;
    EXPECT_EQ(MarkdownRichLink::parse(text), link);
}

TEST(MarkdownRichLinkTests, aWrittenCardReadsBackEqual) {
    MarkdownRichLink link = card("http://example.org/x", "Title");
    link.description = "A page: with a colon";
    link.host = "Example";
    link.favicon = "http://example.org/favicon.ico";
    link.image = "http://example.org/i.png";
    link.accent = "#102030";
    link.at = "2026-01-01T00:00:00Z";
    link.preview = "link";
    link.size = MarkdownRichLinkSize::small;
    EXPECT_EQ(MarkdownRichLink::parse(link.markdown()), link);
    // Without its fences too.
    EXPECT_EQ(MarkdownRichLink::parse("url: \"http://example.org/x\"\r\ntitle: Title\u2028host: Example"), [] {
        MarkdownRichLink expected = card("http://example.org/x", "Title");
        expected.host = "Example";
        return expected;
    }());
}

TEST(MarkdownRichLinkTests, readsLeniently) {
    struct Case {
        std::string body;
        std::optional<std::string> title;  // none: no card
    };
    // Ends in a line break, so that what a case appends starts a line of its own.
    const std::string url = "url: \"https://example.com/\"\n";
    // Keys match by exact case, so "URL:" gives no address and hence no card. A quoted value with
    // text after its closing quote, or with no closing quote, is ignored: the title then stays at
    // an earlier good line or falls back to the host. A bare "title:" is different, as it sets an
    // empty title and stops that fallback. Curly quotes work like straight ones, but with a bad
    // escape inside, the text between them is kept as it stands.
    const Case cases[] = {
        {"URL: \"https://example.com/\"\nTitle: \"x\"", std::nullopt},
        {url + "title: My page", "My page"},
        {url + "title:    My page  \t", "My page"},
        {url + "title: \u201Cbad \\q escape\u201D", "bad \\q escape"},
        {url + "title: \u201Cgood \\u0041\u201D", "good A"},
        {url + "title: \"closed\" trailing", "example.com"},
        {url + "title: \"first\"\ntitle: \"second\"", "second"},
        {url + "title: \"first\"\ntitle: \"broken", "first"},
        {url + "title:", ""},
        {url + "nonsense line\nother: 1\ntitle: \"t\"", "t"},
        {"url: \"ftp://example.com/\"\ntitle: x", std::nullopt},
        {"url: \"example.com\"\ntitle: x", std::nullopt},
        {"title: \"no address\"", std::nullopt},
        {"```richlink\nurl: https://example.com/%C3%A9\n```", "example.com"},
    };
    for (const auto& c : cases) {
        const auto link = MarkdownRichLink::parse(c.body);
        // Has to stop the test on a mismatch, since the expected title is dereferenced below
        // whenever a card was read.
        ASSERT_EQ(link.has_value(), c.title.has_value()) << c.body;
        if (link) {
            EXPECT_EQ(link->title, *c.title) << c.body;
        }
    }
}

TEST(MarkdownRichLinkTests, readingFillsTheHostAndNormalisesAccentAndSize) {
    const auto link = MarkdownRichLink::parse("url: \"https://www.example.com/a\"");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->title, "www.example.com");
    EXPECT_EQ(link->host, "www.example.com");
    // An http address without a host still makes a card here. Both host and title then fall back
    // to the whole address.
    const auto noHost = MarkdownRichLink::parse("url: \"http:relative\"");
    ASSERT_TRUE(noHost);
    EXPECT_EQ(noHost->title, "http:relative");
    EXPECT_EQ(noHost->host, "http:relative");

    // Size words are read in any case. An unknown word costs only the size, not the card, whereas
    // the JSON form further down throws on the same "huge".
    const std::pair<std::string, std::optional<MarkdownRichLinkSize>> sizes[] = {{"Large", MarkdownRichLinkSize::large},
                                                                                 {"LARGE", MarkdownRichLinkSize::large},
                                                                                 {"small", MarkdownRichLinkSize::small},
                                                                                 {"huge", std::nullopt}};
    for (const auto& [text, size] : sizes) {
        EXPECT_EQ(MarkdownRichLink::parse("url: https://a.com\nsize: " + text)->size, size) << text;
    }
    // Three digits are doubled one by one and lowered: A, B, C become aa, bb, cc. A colour that
    // cannot be read leaves the accent unset.
    EXPECT_EQ(MarkdownRichLink::parse("url: https://a.com\naccent: #ABC")->accent, "#aabbcc");
    EXPECT_EQ(MarkdownRichLink::parse("url: https://a.com\naccent: red")->accent, std::nullopt);
}

TEST(MarkdownRichLinkTests, firstTakesOnlyTheFirstBlock) {
    const std::string good = "```richlink\nurl: \"https://good.example\"\n```\n";
    const std::string bad = "```richlink\ntitle: \"no url\"\n```\n";
    EXPECT_EQ(MarkdownRichLink::first("Intro\n" + good)->url, "https://good.example");
    // The fence may be indented, may carry trailing blanks, may be named cardlink, and the closing
    // one needs no line break after it.
    EXPECT_EQ(MarkdownRichLink::first("  ```cardlink  \n  url: https://c.example\n```"), [] {
        MarkdownRichLink expected = card("https://c.example", "c.example");
        expected.host = "c.example";
        return expected;
    }());
    // The first block decides even when it holds no usable card; the good one behind it is not
    // tried.
    EXPECT_EQ(MarkdownRichLink::first(bad + good), std::nullopt);
    // A block that is never closed does not count, and unlike the size words the fence name below
    // must match in case.
    EXPECT_EQ(MarkdownRichLink::first("```richlink\nurl: \"https://good.example\"\n"), std::nullopt);
    EXPECT_EQ(MarkdownRichLink::first("```RichLink\nurl: \"https://good.example\"\n```"), std::nullopt);
    EXPECT_EQ(MarkdownRichLink::first("no card here"), std::nullopt);
}

TEST(MarkdownRichLinkTests, recognisesOnlyALoneWebAddressWithAHost) {
    // The address comes back with its case untouched and only the blanks around it gone. A
    // no-break space inside parts the text just as a plain one does. "http:no-host" is refused
    // here, although the card reader accepts an address of that shape.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  https://example.com/a?b=c \n", "https://example.com/a?b=c"},
        {"HTTP://Example.com", "HTTP://Example.com"},
        {"https://a.com https://b.com", std::nullopt},
        {"https://a.com\u00A0x", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"https://", std::nullopt},
        {"http:no-host", std::nullopt},
        {"", std::nullopt},
        {"just words", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto url = MarkdownRichLink::pastedURL(text);
        ASSERT_EQ(url.has_value(), expected.has_value()) << text;
        if (url) {
            EXPECT_EQ(url->absoluteString(), *expected);
        }
    }
}

TEST(MarkdownRichLinkTests, aPlaceholderShowsTheHost) {
    const auto placeholder = MarkdownRichLink::placeholder(*platform::URL::parse("https://ex%41mple.com/path"));
    EXPECT_EQ(placeholder.url, "https://ex%41mple.com/path");
    // Only the agreement of title and host is fixed, not whether the escaped %41 in the host is
    // shown decoded.
    EXPECT_EQ(placeholder.title, placeholder.host.value_or("?"));
    EXPECT_EQ(placeholder.description, std::nullopt);
    // Without a host the title is the whole address and the host stays unset, unlike in parse,
    // which copies the address into both.
    const auto noHost = MarkdownRichLink::placeholder(*platform::URL::parse("mailto:a@b.c"));
    EXPECT_EQ(noHost.title, "mailto:a@b.c");
    EXPECT_EQ(noHost.host, std::nullopt);
}

TEST(MarkdownRichLinkTests, refreshKeepsTheUsersSizeAndVisitTime) {
    MarkdownRichLink old = card("https://example.com", "Old");
    old.host = "example.com";
    old.size = MarkdownRichLinkSize::small;
    old.at = "2026-01-01T00:00:00Z";
    MarkdownRichLink fresh = card("https://example.com", "New");
    fresh.host = "example.com";
    // The fresh card has neither size nor visit time, so the values checked below can only have
    // come from the old text.
    const auto refreshed = MarkdownRichLink::refreshedMarkdown(fresh, old.markdown());
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(MarkdownRichLink::parse(*refreshed)->size, MarkdownRichLinkSize::small);
    EXPECT_EQ(MarkdownRichLink::parse(*refreshed)->at, old.at);
    // No value means that the refresh would change nothing, so there is no new text to write.
    EXPECT_EQ(MarkdownRichLink::refreshedMarkdown(old, old.markdown()), std::nullopt);

    std::string withoutFinalBreak = old.markdown();
    // Drops the line break after the closing fence, as in a block that ends its document. The
    // refreshed text must not add one.
    withoutFinalBreak.pop_back();
    const auto cut = MarkdownRichLink::refreshedMarkdown(fresh, withoutFinalBreak);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->ends_with('\n'));
}

TEST(MarkdownRichLinkTests, keyedCodingNeedsAddressAndTitle) {
    MarkdownRichLink link = card("https://example.com", "T");
    link.size = MarkdownRichLinkSize::medium;
    link.preview = "link";
    const nlohmann::json json = link;
    // The keys stand in alphabetical order because nlohmann::json sorts them, not in the order of
    // the text form. Unset fields leave no key behind.
    EXPECT_EQ(json.dump(), R"({"preview":"link","size":"medium","title":"T","url":"https://example.com"})");
    EXPECT_EQ(json.get<MarkdownRichLink>(), link);
    EXPECT_THROW(nlohmann::json::parse(R"({"url":"https://a.com"})").get<MarkdownRichLink>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"url":"https://a.com","title":"t","size":"huge"})").get<MarkdownRichLink>(),
                 nlohmann::json::exception);
    EXPECT_EQ(link.pictureSource(), "linkpreview:https://example.com");
}

TEST(MarkdownRichLinkPaletteTests, normalisesColours) {
    // Eight digits lose their last two, and in the ten-digit row whatever follows the first six is
    // ignored. In the rgb form each channel must fit 0 to 255: 255, 0, 10 become ff, 00, 0a. The
    // alpha of rgba is dropped.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"#ABC", "#aabbcc"},
        {"#aabbccdd", "#aabbcc"},
        {"#aabbccddzz", "#aabbcc"},
        {"#abcz", std::nullopt},
        {"rgb(255, 0, 10)", "#ff000a"},
        {"rgba(1,2,3,0.5)", "#010203"},
        {"rgb(256,0,0)", std::nullopt},
        {"red", std::nullopt},
        {"  #123456 ", "#123456"},
        {"#12345", std::nullopt},
        {"rgb(1,2)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MarkdownRichLinkPalette::normalized(text), expected) << text;
}

TEST(MarkdownRichLinkPaletteTests, surfacesTintOnlyForColourfulAccents) {
    using namespace MarkdownRichLinkPalette;
    const auto neutralLight = surface(std::nullopt, false);
    EXPECT_EQ(neutralLight.red, 0);
    EXPECT_DOUBLE_EQ(neutralLight.opacity, 0.05);
    EXPECT_DOUBLE_EQ(surface(std::string("#808080"), true).opacity, 0.07);
    // Fully saturated but almost black, with a brightness of 16/255, about 0.06, so it gets the
    // neutral surface just as grey does.
    EXPECT_DOUBLE_EQ(surface(std::string("#100000"), false).opacity, 0.05);
    const auto red = surface(std::string("#ff0000"), false);
    EXPECT_DOUBLE_EQ(red.opacity, 0.11);
    EXPECT_NEAR(red.red, 0.62, 1e-9);
    // Pure red has saturation and brightness 1. The tint has brightness 0.62 and saturation 0.55,
    // which puts the two lower channels at 0.62 * 0.45 = 0.279.
    EXPECT_NEAR(red.green, 0.62 * (1 - 0.55), 1e-9);
    const auto hsb = components("#00ff00");
    ASSERT_TRUE(hsb);
    // Hue is a fraction of the full turn: green lies at 120 of 360 degrees.
    EXPECT_NEAR(hsb->hue, 1.0 / 3, 1e-9);
    EXPECT_EQ(components("#zz"), std::nullopt);
}

}  // namespace
}  // namespace tovu
