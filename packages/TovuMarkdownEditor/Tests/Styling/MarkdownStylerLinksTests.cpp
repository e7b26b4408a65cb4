/*
 * Checks how links, link cards, footnotes, tags and reminders are presented, both folded and with
 * their source revealed. Most tests load a text, style it with a chosen caret and read attributes
 * at positions found in that text. Tests that need to tell existing notes from missing ones use a
 * fixture whose embed store answers from a set of names; the others run without stores, where no
 * link counts as unresolved.
 */
#include "MarkdownStylerFixture.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"

#include <set>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using testing::StylerTest;

// A store that knows every note and holds only the named ones.
struct Notes {
    // Read anew at each lookup, so a test can change the set after a pass to make notes appear.
    std::set<std::string> existing;
    MarkdownEmbedStore store;
    Notes() {
        store.knowsEveryNote = [] { return true; };
        // The closure holds a pointer to this object, so a copy of it would go on answering from
        // the original's set.
        store.resolveNote = [this](const std::string& name) -> std::optional<std::filesystem::path> {
            if (existing.count(name)) return std::filesystem::path("/notes/" + name + ".md");
            return std::nullopt;
        };
    }
};

class LinkStylerTest : public StylerTest {
protected:
    void SetUp() override {
        StylerTest::SetUp();
        // The base has to go first: it installs the test font and makes a styler without stores,
        // which this one replaces. The null is the image store.
        styler = std::make_unique<MarkdownStyler>(MarkdownEditorTheme(), MarkdownStyler::Stores{nullptr, &notes.store});
    }
    Notes notes;
};

TEST_F(LinkStylerTest, WebLinksNoteLinksAndWikilinks) {
    notes.existing = {"Known"};
    const std::u16string text =
        u"See [site](https://example.org/a) and [gone](Missing%20Note.md) and [[Known]] or [[Nope|alias]].\n";
    load(text);
    // The caret stands behind the final line break, away from the links, so that none of them
    // shows its source.
    style(text, text.size());
    const int64_t site = at(u"site");
    const auto url = value(ui::AttributeKey::link(), site);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->object<MarkdownLinkURL>()->url(), "https://example.org/a");
    EXPECT_EQ(foreground(site), ui::ColorValue(ui::SystemColors::link()));
    EXPECT_FALSE(value(keys::markdownUnresolvedLink(), site));

    const int64_t gone = at(u"gone");
    // A note link keeps its address as a string exactly as written, while a web link carries a
    // MarkdownLinkURL object. The unresolved mark instead names the note: "Missing%20Note.md"
    // becomes "Missing Note", unescaped and without its extension.
    EXPECT_EQ(*value(ui::AttributeKey::link(), gone)->get<std::string>(), "Missing%20Note.md");
    EXPECT_EQ(foreground(gone).resolved(ui::Appearance(ui::Appearance::Name::light)).alpha, 0.55);
    EXPECT_EQ(value(ui::AttributeKey::underlineColor(), gone)
                  ->get<ui::ColorValue>()
                  ->resolved(ui::Appearance(ui::Appearance::Name::dark))
                  .alpha,
              0.3);
    // Over the whole link syntax, brackets included.
    EXPECT_EQ(*value(keys::markdownUnresolvedLink(), gone - 1)->get<std::string>(), "Missing Note");

    EXPECT_EQ(*value(keys::markdownWikilink(), at(u"[[Known"))->get<std::string>(), "Known");
    EXPECT_EQ(foreground(at(u"Known")), ui::ColorValue(ui::SystemColors::link()));
    // The target in front of the bar is what gets looked up and recorded; the alias is only the
    // text shown, and carries the underline.
    EXPECT_EQ(*value(keys::markdownUnresolvedLink(), at(u"[[Nope"))->get<std::string>(), "Nope");
    EXPECT_EQ(*value(ui::AttributeKey::underlineStyle(), at(u"alias"))->get<int64_t>(), 1);
}

TEST_F(StylerTest, WithoutAStoreNoLinkIsUnresolved) {
    // The text has 13 units, so this also passes a caret beyond its end.
    style(u"[[Anything]]\n", 20);
    EXPECT_EQ(foreground(2), ui::ColorValue(ui::SystemColors::link()));
    EXPECT_FALSE(value(keys::markdownUnresolvedLink(), 2));
}

TEST_F(LinkStylerTest, StaleLinkParagraphsFollowTheStore) {
    const std::u16string text = u"[[Later]] and [[Later]]\n\nplain\n\n[[Never]]\n\n[x](Later.md)\n";
    load(text);
    style(text, 0);
    // Right after a pass the attributes match the store's answers. A link becomes stale only when
    // the store's answer changes afterwards.
    EXPECT_TRUE(MarkdownStyler::paragraphsWithStaleLinks(*storage, notes.store).empty());
    notes.existing = {"Later"};
    // The first paragraph once although it holds two links; the still missing note is not stale.
    const std::vector<Utf16Range> expected = {{0, 24}, {at(u"[x]"), 14}};
    // The first range is 9 + 5 + 9 units and the line break, 24 in all; the last is 13 units and
    // its break. Both wikilinks and Markdown links to the note are found.
    EXPECT_EQ(MarkdownStyler::paragraphsWithStaleLinks(*storage, notes.store), expected);
    style(text, 0);
    EXPECT_TRUE(MarkdownStyler::paragraphsWithStaleLinks(*storage, notes.store).empty());
}

// A large card grows with its width: 200.7 / 1.91 is 105.08, rounded to 105 between the fixed 76
// and 8. A large place card does not follow that sum: at width 100 it expects 128, where the sum
// would give 76 + 52 + 8 = 136.
TEST(MarkdownStylerCards, LineHeightsBySizeAndWidth) {
    const struct {
        MarkdownRichLinkSize size;
        bool place;
        std::optional<double> width;
        double expected;
    } cases[] = {
        {MarkdownRichLinkSize::large, false, std::nullopt, 252},  // 76 + round(320 / 1.91) + 8
        {MarkdownRichLinkSize::medium, false, 150, 96},
        {MarkdownRichLinkSize::small, true, 500, 44},
        {MarkdownRichLinkSize::large, true, 100, 128},
        {MarkdownRichLinkSize::large, false, 200.7, 76 + 105 + 8},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MarkdownStyler::cardLineHeight(c.size, c.place, c.width), c.expected)
            << static_cast<int>(c.size);
}

TEST_F(StylerTest, LinkCardFoldsIntoOneTallLine) {
    const std::u16string text = u"x\n```richlink\nurl: https://example.org/\ntitle: Example\n```\nafter\n";
    load(text);
    style(text, 0);
    const int64_t fence = at(u"```richlink");
    const auto card = value(keys::markdownRichLink(), at(u"title"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->object<MarkdownRichLinkAttribute>()->metadata().title, "Example");
    EXPECT_EQ(card->object<MarkdownRichLinkAttribute>()->size(), MarkdownRichLinkSize::medium);
    // The opening fence carries the whole height of the card, and the lines after it shrink to
    // almost nothing, so the block takes the room of one line without any text being removed.
    EXPECT_DOUBLE_EQ(paragraph(fence).minimumLineHeight, 96);
    EXPECT_DOUBLE_EQ(paragraph(at(u"title")).maximumLineHeight, 0.1);
    // A caret inside the block brings the source back as code.
    style(text, at(u"title"));
    EXPECT_FALSE(value(keys::markdownRichLink(), at(u"title")));
    EXPECT_EQ(font(at(u"title")), ui::Font::monospaced(15));
}

TEST_F(StylerTest, FootnotesFoldIntoTheirNumberMark) {
    const std::u16string text = u"One[^a] two[^b].\n\n[^a]: First note.\n[^b]:\n";
    load(text);
    style(text, 0);
    // The search finds the reference at 3, ahead of the definition that starts with the same four
    // units.
    const int64_t ref = at(u"[^a]");
    const auto mark = value(keys::markdownFootnote(), ref)->object<MarkdownFootnoteMark>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->number(), "1");
    EXPECT_EQ(mark->font(), system(16));
    EXPECT_EQ(*value(ui::AttributeKey::toolTip(), ref)->get<std::string>(), "First note.");
    EXPECT_FALSE(value(ui::AttributeKey::toolTip(), at(u"[^b]")));  // its definition has no text
    // The last unit is kerned so that the folded reference advances by the mark's width.
    const double lastWidth = ui::Font::system(0.001).width(u"]");
    // Kerning adds to the unit's own advance, so that advance is taken off first: at size 0.001
    // the bracket is 0.0005 wide on the test font.
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), ref + 3)->number(), mark->width() - lastWidth);

    // Position ref + 4 is just behind the closing bracket and counts as on the reference.
    style(text, ref + 4);
    EXPECT_FALSE(value(keys::markdownFootnote(), ref));
    EXPECT_EQ(foreground(ref), ui::ColorValue(ui::SystemColors::secondaryLabel()));
}

TEST_F(StylerTest, TagsGetBreathingRoomByKerning) {
    load(u"#first #second\n");
    style(u"#first #second\n", 0);
    EXPECT_EQ(*value(keys::markdownTag(), 0)->get<std::string>(), "first");
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::controlAccent()));
    // The first tag opens the line, so there is no unit in front of it that could carry the
    // leading room. No kerning and a kerning of zero are both accepted.
    EXPECT_FALSE(value(ui::AttributeKey::kern(), 0).has_value() && *value(ui::AttributeKey::kern(), 0)->number() != 0);
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), at(u"t "))->number(), 9);
    // Kerning acts behind a unit. The room after a tag therefore sits on its last letter, and the
    // room before the second tag on the space that precedes it.
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), at(u" #"))->number(), 3);
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), at(u"d\n"))->number(), 9);
}

TEST_F(StylerTest, RemindersFoldIntoChipsUnlessRevealed) {
    const platform::Calendar calendar = platform::Calendar::current();
    // Read once and used both for the dates in the text and for the styler's clock, so that a run
    // across midnight cannot make them disagree.
    const Date now = Date::now();
    const MarkdownReminder::Day today = MarkdownReminder::Day::from(now, calendar);
    const MarkdownReminder::Day yesterday = *today.adding(-1);
    styler->now = [now] { return now; };
    std::vector<Date> reported;
    styler->onRepeatProgressChange = [&](Date date) { reported.push_back(date); };

    const std::u16string doneToday = u"- (@" + platform::toUTF16(today.iso()) + u", every day, done " +
                                     platform::toUTF16(today.iso()) + u") water\n";
    load(doneToday);
    style(doneToday, doneToday.size());
    const int64_t token = at(u"(@");
    const auto chip = value(keys::markdownReminder(), token)->object<MarkdownReminderChip>();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->label().rfind("\u2713 ", 0), 0u) << chip->label();
    // Counted before the later passes, which could report again.
    EXPECT_EQ(reported.size(), 1u);
    const int64_t close = at(u") water");
    EXPECT_EQ(font(close), system(16));
    // The closing parenthesis keeps the body font and is 8 wide (16 × 0.5), so its kerning brings
    // the token's advance to the chip's width.
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), close)->number(), chip->width() - 8);

    const std::u16string doneYesterday = u"- (@" + platform::toUTF16(yesterday.iso()) + u", every day, done " +
                                         platform::toUTF16(yesterday.iso()) + u") water\n";
    // Both notes begin with "- (@", so the token position found in the first holds here too. The
    // repeat is due again today, so yesterday's completion earns no check mark.
    style(doneYesterday, doneYesterday.size());
    EXPECT_NE(value(keys::markdownReminder(), token)->object<MarkdownReminderChip>()->label().rfind("\u2713", 0), 0u);

    // Any position inside the token will do. It reveals the source although the caret is at the
    // end of the note.
    styler->revealedReminder = token + 3;
    style(doneToday, doneToday.size());
    EXPECT_FALSE(value(keys::markdownReminder(), token));
    EXPECT_EQ(foreground(token), ui::ColorValue(ui::SystemColors::systemOrange()));

    // Month 13 does not exist, so the token is marked as an error instead of becoming a chip.
    load(u"- (@2026-13-45) bad\n");
    style(u"- (@2026-13-45) bad\n", 0);
    const auto underline = value(ui::AttributeKey::underlineStyle(), at(u"(@"));
    ASSERT_TRUE(underline);
    EXPECT_EQ(*underline->get<int64_t>(), 0x101);
    EXPECT_EQ(foreground(at(u"(@")), ui::ColorValue(ui::SystemColors::systemRed()));
}

}  // namespace
}  // namespace tovu
