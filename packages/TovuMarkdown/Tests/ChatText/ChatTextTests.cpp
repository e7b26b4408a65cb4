/*
 * Checks how chat messages split into blocks, how wiki links become note links and are read back,
 * which links may be opened, and where mentions stand in a text. The table-driven tests send each
 * input through one function and attach it to a failure, so one run names each failing case. Two
 * checks need more than fixed strings: link encoding is compared with a command-line encoder, and
 * long bracket runs are measured in processor time.
 */
#include "TovuMarkdown/ChatText/ChatMarkdownBlock.h"
#include "TovuMarkdown/ChatText/ChatMentions.h"
#include "TovuMarkdown/ChatText/ChatNoteLinks.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>

namespace tovu {
namespace {

using Block = ChatMarkdownBlock;
using Kind = ChatMarkdownBlock::Kind;

// These builders fill the block's fields in declaration order: kind, text, level, items. The level
// is 0 for everything but headings, and the fields a kind does not use stay empty, which matters
// because blocks are compared whole.
Block paragraph(std::string text) { return Block{Kind::paragraph, std::move(text), 0, {}}; }
Block heading(int level, std::string text) { return Block{Kind::heading, std::move(text), level, {}}; }
Block bullet(std::vector<std::string> items) { return Block{Kind::bullet, {}, 0, std::move(items)}; }
Block numbered(std::vector<std::string> items) { return Block{Kind::numbered, {}, 0, std::move(items)}; }
Block quote(std::string text) { return Block{Kind::quote, std::move(text), 0, {}}; }
Block code(std::string text) { return Block{Kind::code, std::move(text), 0, {}}; }

// Neighbouring plain lines join with one space, so "#Title" without a blank and a line of seven
// hashes end up in the same paragraph. A change of list kind starts a new block even without a
// blank line, and so does plain text after a list. A four-digit number is no list marker. An
// unclosed fence takes the rest of the text, and a fence on the last line gives an empty code
// block. The last literal is split because a hex escape would otherwise swallow the "b" and "c"
// that follow it.
TEST(ChatMarkdownBlock, ReadsTheBlocksOfAMessage) {
    const struct {
        const char* markdown;
        std::vector<Block> blocks;
    } cases[] = {
        {"", {}},
        {"# Title\n#Title\n####### x\n## Two ##",
         {heading(1, "Title"), paragraph("#Title ####### x"), heading(2, "Two ##")}},
        {"1. a\n2) b\n10. c\n1234. x", {numbered({"a", "b", "c"}), paragraph("1234. x")}},
        {"1.x\n\xD9\xA3. eastern\n\xC2\xB2) super", {paragraph("1.x"), numbered({"eastern", "super"})}},
        {"- a\n1. b", {bullet({"a"}), numbered({"b"})}},
        {"- a\nplain", {bullet({"a"}), paragraph("plain")}},
        {"* a\n  + b\n-  c", {bullet({"a", "b", " c"})}},
        {"a\nb\n\nc", {paragraph("a b"), paragraph("c")}},
        {"  a \t\n\xC2\xA0 b", {paragraph("a b")}},
        {"> one\n> two\n>> x", {quote("one two > x")}},
        {"> q\n- item\n> r", {quote("q"), bullet({"item"}), quote("r")}},
        {"text\n```text\n  x = 1\n\n```\nafter", {paragraph("text"), code("  x = 1\n"), paragraph("after")}},
        {"```\nopen\n# not heading", {code("open\n# not heading")}},
        {"last\n```", {paragraph("last"), code("")}},
        {"---\n| a | b |", {paragraph("--- | a | b |")}},
        {"a\r\nb", {paragraph("a"), paragraph("b")}},
        {"a\xE2\x80\xA8"
         "b\xC2\x85"
         "c",
         {paragraph("a b c")}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Block::parse(test.markdown), test.blocks) << test.markdown;
    }
}

// The target is trimmed but the label is kept as written, even when empty, and a bracket inside a
// label is escaped so it cannot disturb the link. A blank target, a single "]" or a line break
// inside leaves the text untouched. Backticks give no protection: the link inside them is
// rewritten too, which the inline text test below also expects.
TEST(ChatNoteLinks, RewritesWikiLinksAsNoteLinks) {
    const std::string note = ChatNoteLinks::noteURL("Note");
    EXPECT_EQ(note, "tovu-note://open/Tm90ZQ");
    const struct {
        const char* text;
        std::string rewritten;
    } cases[] = {
        {"See [[Note]].", "See [Note](" + note + ")."},
        {"[[Note| the plan]]", "[ the plan](" + note + ")"},
        {"[[ Note |]]", "[](" + note + ")"},
        {"[[ |x]] and [[   ]]", "[[ |x]] and [[   ]]"},
        {"[[a]b]]", "[[a]b]]"},
        {"[[No\nte]]", "[[No\nte]]"},
        {"[[Note|a [rough]] x", "[a \\[rough](" + note + ") x"},
        {"[[[Note]]", "[\\[Note](" + ChatNoteLinks::noteURL("[Note") + ")"},
        {"[[a]][[b]]", "[a](" + ChatNoteLinks::noteURL("a") + ")[b](" + ChatNoteLinks::noteURL("b") + ")"},
        {"`[[Note]]`", "`[Note](" + note + ")`"},
        {"no links", "no links"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ChatNoteLinks::markdownLinkingWikilinks(test.text), test.rewritten) << test.text;
    }
}

TEST(ChatNoteLinks, NoteLinksAreUnpaddedBase64urlAndDecodeBack) {
    // A fixed seed makes each run use the same 200 targets.
    std::mt19937 random(24106);
    const std::vector<std::string> pieces{"a", "Plan", " ", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x93\x9D", "?",
                                          ">", "~",    "/", "|",        "x y"};
    testing::TemporaryDirectory folder;
    std::string script = "set -e\n";
    std::vector<std::string> targets;
    for (int index = 0; index < 200; ++index) {
        std::string target;
        // One to eight pieces, so a target is never empty; a link with nothing after the slash is
        // expected to be undecodable further down.
        for (int count = 1 + static_cast<int>(random() % 8); count > 0; --count)
            target += pieces[random() % pieces.size()];
        const auto file = folder / ("target-" + std::to_string(index));
        testing::writeFile(file, target);
        // tr removes the padding and the encoder's own line breaks, and echo then adds exactly
        // one, so the output holds one line per target whatever its length.
        script += "basenc --base64url < '" + file.string() + "' | tr -d '=\\n'; echo\n";
        targets.push_back(target);
    }
    testing::writeFile(folder / "encode.sh", script);
    // One shell run encodes all targets; "set -e" in the script helps a failing step show up as a
    // failed command.
    const auto encoded = testing::runCommand("sh '" + (folder / "encode.sh").string() + "'");
    ASSERT_TRUE(encoded.succeeded);
    std::size_t start = 0;
    // Reads the output in the order in which the script was written, moving start past one line
    // break per target.
    for (const std::string& target : targets) {
        const std::size_t end = encoded.output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string url = ChatNoteLinks::noteURL(target);
        EXPECT_EQ(url, "tovu-note://open/" + encoded.output.substr(start, end - start)) << target;
        EXPECT_EQ(ChatNoteLinks::wikilinkTarget(url), target);
        start = end + 1;
    }

    // None of these may yield a target: an empty payload, characters outside the alphabet, a
    // padded payload, and another scheme. The scheme is compared with its case here.
    for (const char* undecodable : {"tovu-note://open/", "tovu-note://open/%%%", "tovu-note://open/Tm90ZQ==",
                                    "tovu-note://open/_w", "https://open/Tm90ZQ", "Tovu-Note://open/Tm90ZQ"}) {
        EXPECT_EQ(ChatNoteLinks::wikilinkTarget(undecodable), std::nullopt) << undecodable;
    }
    // The part after the scheme need not be "open", and a slash at the end is ignored.
    EXPECT_EQ(ChatNoteLinks::wikilinkTarget("tovu-note://elsewhere/Tm90ZQ/"), "Note");
}

// Opening a note depends on the payload, not just the scheme: one that cannot be decoded does
// nothing. Web schemes match in any case, as "HTTP" shows, and whatever is neither web nor mail is
// expected to do nothing, a relative path included.
TEST(ChatNoteLinks, OnlyWebAndMailLinksReachTheSystem) {
    using Action = ChatNoteLinks::LinkAction;
    const struct {
        const char* url;
        Action action;
    } cases[] = {
        {"tovu-note://open/Tm90ZQ", Action::openNote},    {"tovu-note://open/%%", Action::nothing},
        {"https://example.org/", Action::openInBrowser},  {"HTTP://example.org/", Action::openInBrowser},
        {"mailto:me@example.org", Action::openInBrowser}, {"file:///etc/passwd", Action::nothing},
        {"smb://server/share", Action::nothing},          {"vscode://open?x", Action::nothing},
        {"javascript:alert(1)", Action::nothing},         {"relative/path", Action::nothing},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ChatNoteLinks::actionFor(test.url), test.action) << test.url;
    }
}

// Wiki links are expected to be rewritten even within code, so the code span shows the finished
// link as literal text, while the bold one becomes a real anchor. Leading, trailing and doubled
// blanks must survive.
TEST(ChatMarkdownBlock, InlineTextLinksWikiLinksAndFallsBackToTheText) {
    const auto text = ChatMarkdownBlock::inlineText("Read **[[Plan|the plan]]** and ~~old~~ `[[x]]`");
    EXPECT_EQ(text.plain(), "Read the plan and old [x](" + ChatNoteLinks::noteURL("x") + ")");
    EXPECT_EQ(text.html(), "Read <strong><a href=\"" + ChatNoteLinks::noteURL("Plan") +
                               "\">the plan</a></strong> and <del>old</del> <code>[x](" + ChatNoteLinks::noteURL("x") +
                               ")</code>");
    EXPECT_EQ(ChatMarkdownBlock::inlineText("  keeps  blanks ").plain(), "  keeps  blanks ");
}

// Lets the cases be written in UTF-8 while the expected ranges count UTF-16 units.
std::vector<platform::Utf16Range> mentionsIn(const std::string& text) {
    return ChatMentions::mentions(platform::toUTF16(text));
}

// Each range is a start and a length: in "Ask [[Plan]] now" the token starts after four units and
// is eight long, brackets included. A character of four UTF-8 bytes counts as two units, so with
// the blank after it the token starts at 3. When a second "[[" comes before any "]]", the inner
// one wins, whereas three brackets in a row start at the first.
TEST(ChatMentions, FindsTokensInUTF16Units) {
    using Range = platform::Utf16Range;
    const struct {
        const char* text;
        std::vector<Range> tokens;
    } cases[] = {
        {"Ask [[Plan]] now", {{4, 8}}},
        {"[[]] [[   ]] [[\xC2\xA0]]", {}},
        {"[[a\nb]] [[c]]", {{8, 5}}},
        {"[[no end", {}},
        {"[[a [[b]]", {{4, 5}}},
        {"[[a]] [[b]]", {{0, 5}, {6, 5}}},
        {"[[a]][[b]]", {{0, 5}, {5, 5}}},
        {"\xF0\x9F\x93\x9D [[caf\xC3\xA9]]", {{3, 8}}},
        {"[[[x]]]", {{0, 6}}},
        {"[[ |x]]", {{0, 7}}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(mentionsIn(test.text), test.tokens) << test.text;
    }
}

// A mention holds a target and a label; without a "|" the trimmed target serves as both. A blank
// target with a label is still a mention here, although the link rewriting above leaves the same
// text alone. Empty text gives no segments, not one empty segment.
TEST(ChatMentions, SplitsMessageTextIntoPlainTextAndMentions) {
    using Segment = ChatMentions::Segment;
    EXPECT_EQ(ChatMentions::segments("See [[Plan|the plan]] and [[ Notes ]]!"),
              (std::vector<Segment>{Segment::plain("See "), Segment::mention("Plan", "the plan"),
                                    Segment::plain(" and "), Segment::mention("Notes", "Notes"), Segment::plain("!")}));
    EXPECT_EQ(ChatMentions::segments("[[ |x]]"), (std::vector<Segment>{Segment::mention("", "x")}));
    EXPECT_EQ(ChatMentions::segments("*no* tokens"), (std::vector<Segment>{Segment::plain("*no* tokens")}));
    EXPECT_EQ(ChatMentions::segments(""), (std::vector<Segment>{}));
}

// The CPU time of this thread for `work` on `text`, the best of a few runs: a busy machine
// stretches wall time, not the work a quadratic scan would add.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Work>
double seconds(const std::string& text, Work work) {
    // Larger than any real measurement, so the first run replaces it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double started = threadSeconds();
        work(text);
        best = std::min(best, threadSeconds() - started);
    }
    return best;
}

// The first text never closes a bracket and the second closes only after half a million openers,
// so a scan that looks ahead from each opener would go far in both. The time includes the
// conversion to UTF-16 for the mention search.
TEST(ChatMentions, LongRunsOfBracketsTakeLinearTime) {
    const std::string brackets(1'000'000, '[');
    const std::string mixed = std::string(500'000, '[') + std::string(500'000, ']');
    const auto findMentions = [](const std::string& text) {
        return ChatMentions::mentions(platform::toUTF16(text)).size();
    };
    const auto rewrite = [](const std::string& text) { return ChatNoteLinks::markdownLinkingWikilinks(text).size(); };
    // A linear scan of a megabyte takes milliseconds; a scan that starts again from every bracket
    // makes half a million million steps, minutes at the least. Two seconds of this thread's
    // processor time tell the two apart on any machine, however loaded.
    for (const std::string* text : {&brackets, &mixed}) {
        // The first and last characters name the failing text: "[[" for the plain run, "[]" for
        // the mixed one.
        EXPECT_LT(seconds(*text, findMentions), testing::scaled(2.0)) << text->substr(0, 1) << text->back();
        EXPECT_LT(seconds(*text, rewrite), testing::scaled(2.0)) << text->substr(0, 1) << text->back();
    }
}

}  // namespace
}  // namespace tovu
