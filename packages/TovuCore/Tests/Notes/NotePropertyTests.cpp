/*
 * Pins three readings of a note's front matter: as a flat list of key and value pairs, as tags
 * merged with those found in the body, and as the kind of capture the note came from. The kind can
 * be read either from parsed front matter or from the flat pairs, and it can also be written back
 * as a type property.
 */
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/NoteTags.h"
#include "TovuCore/Recording/NoteTypeFrontMatter.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Items = std::vector<std::string>;
using Pairs = std::vector<NoteProperty>;
using MemoKind = VoiceMemo::Kind;

TEST(NoteProperties, FlattenEveryValueOnce) {
    struct Case {
        std::string raw;
        Pairs pairs;
    };
    // A list gives one pair per item under the same key. A value repeated under one key is
    // dropped, yet the same value under another key stays. An empty list or a null gives one pair
    // with an empty value, so the key is still listed. When a key is repeated, the first one wins.
    const Case cases[] = {
        {"title: Plan\ntags:\n  - a\n  - b\n  - c\nempty:\n",
         {{"title", "Plan"}, {"tags", "a"}, {"tags", "b"}, {"tags", "c"}, {"empty", ""}}},
        {"list: []\nnull: ~\nnothing: null\n", {{"list", ""}, {"null", ""}, {"nothing", ""}}},
        {"tags: [a, b, a]\nother: a\n", {{"tags", "a"}, {"tags", "b"}, {"other", "a"}}},
        {"", {}},
        {"k: first\nk: second\n", {{"k", "first"}}},
        {"text: |\n  one\n  two\n", {{"text", "one\ntwo"}}},
        {"padded: \"  spaced  \"\n", {{"padded", "spaced"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteProperties::flattened(NoteFrontMatter(c.raw)), c.pairs) << c.raw;
    EXPECT_EQ(NoteProperties::all("---\na: 1\n---\nBody"), (Pairs{{"a", "1"}}));
    EXPECT_EQ(NoteProperties::all("Body only"), Pairs{});
}

TEST(NoteTags, ReadsTagPropertiesAndMergesInlineTags) {
    struct Case {
        std::string raw;
        Items tags;
    };
    // Plain text is split at commas and spaces, but a list item stays whole, so "#a b" is one tag.
    // All leading hash signs are removed, and a tag made of nothing else is dropped. Key names
    // ignore case and may be singular. Tags that differ only in case are both kept at this stage.
    const Case cases[] = {
        {"tags: work, #home  play\n", {"work", "home", "play"}},
        {"tags: [a, b]\n", {"a", "b"}},
        {"tags:\n  - a\n  - b\n", {"a", "b"}},
        {"tags:\n  - \"#a b\"\n", {"a b"}},
        {"tags: ##deep\n", {"deep"}},
        {"tags: '###'\n", {}},
        {"tags: null\n", {}},
        {"tags: ~\n", {}},
        {"tags:\n", {}},
        {"Tags: Work\nTAG: work\n", {"Work", "work"}},
        {"tags: first\ntags: second\n", {"first", "first"}},
        {"keywords: x\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteFrontMatter(c.raw).tags(), c.tags) << c.raw;

    // Merging ignores case and keeps the first spelling, so Work from the first list wins over
    // work.
    EXPECT_EQ(NoteTags::unionOf({"Work"}, {"work", "Home", "home"}), (Items{"Work", "Home"}));
    // The merge does not clean its input, so spaces and hash signs pass through unchanged.
    EXPECT_EQ(NoteTags::unionOf({}, {" #raw "}), (Items{" #raw "}));
    EXPECT_EQ(NoteTags::all("---\ntags: Work\ntag: work\n---\nBody", {"Later"}), (Items{"Work", "Later"}));
    EXPECT_EQ(NoteTags::all("No front matter", {"x"}), (Items{"x"}));
}

TEST(NoteTypeFrontMatter, MapsCaptureKindsToTypeValues) {
    EXPECT_EQ(NoteTypeFrontMatter::value(MemoKind::voiceMemo), "voice-memo");
    EXPECT_EQ(NoteTypeFrontMatter::value(MemoKind::dictation), std::nullopt);
    // Outer spaces, quotes and letter case are ignored, but the whole value has to match: a space
    // in place of the hyphen or an extra word gives no kind.
    const struct {
        std::optional<std::string> value;
        std::optional<MemoKind> kind;
    } reads[] = {
        {" 'Meeting' ", MemoKind::meeting},
        {"\"VOICE-MEMO\"", MemoKind::voiceMemo},
        {"voice memo", std::nullopt},
        {"meeting notes", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& read : reads)
        EXPECT_EQ(NoteTypeFrontMatter::kind(read.value), read.kind) << read.value.value_or("(none)");

    EXPECT_EQ(NoteTypeFrontMatter::kind(NoteFrontMatter("type: meeting\n")), MemoKind::meeting);
    EXPECT_EQ(NoteTypeFrontMatter::kind(NoteFrontMatter("Type: meeting\n")), std::nullopt);
    // Unlike tag keys, the type key is matched by exact case, so the first pair is passed over.
    EXPECT_EQ(NoteTypeFrontMatter::kind(Pairs{{"Type", "meeting"}, {"type", "voice-memo"}}), MemoKind::voiceMemo);
    EXPECT_EQ(NoteTypeFrontMatter::kind(Pairs{}), std::nullopt);

    // An existing type is never replaced, even when it names no capture kind.
    const NoteFrontMatter project("type: project\n");
    EXPECT_EQ(NoteTypeFrontMatter::applying(MemoKind::meeting, project), project);
    EXPECT_EQ(NoteTypeFrontMatter::applying(MemoKind::meeting, NoteFrontMatter("a: 1\n")).rawContent(),
              "a: 1\ntype: meeting\n");
    // Kinds without a type value leave the front matter exactly as it was.
    EXPECT_EQ(NoteTypeFrontMatter::applying(MemoKind::note, NoteFrontMatter("a: 1\n")).rawContent(), "a: 1\n");
    EXPECT_EQ(NoteTypeFrontMatter::applying(MemoKind::dictation, NoteFrontMatter("")).rawContent(), "");
}

}  // namespace
}  // namespace tovu
