#include "TovuCore/Session/NoteReferences.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/NoteRowSummary.h"
#include "TovuCore/Notes/NoteTags.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(NoteReferences, ReadsTheNoteAsTheEditorDoes) {
    const auto references = NoteReferences::of(
        "---\ntags: [Project, idea]\nsource_recording: Recordings/2026-01-01\n---\n"
        "# Alpha #idea #Extra\nSee [[Beta]] and [[beta|again]], [doc](Gamma%20Note.md#Part) [same](#Top) "
        "![[photo.png]] ![[Delta]]\n"
        "```\n#notatag [[NotALink]]\n```\n$$\n#math\n$$\n`#code` #real https://x.org/#frag\n");
    EXPECT_EQ(references.tags, (Strings{"Project", "idea", "Extra", "real"}));
    EXPECT_EQ(references.links, (Strings{"Beta", "Gamma Note#Part", "Delta"}));
    ASSERT_EQ(references.recordings.size(), 1u);
    EXPECT_EQ(references.recordings[0].path, "Recordings/2026-01-01");
    EXPECT_EQ(references.recordings[0].kind, RecordingReference::Kind::source);
    EXPECT_EQ(references.properties.size(), 3u);
}

// A body without "[" or "#" is not parsed for references; its front matter still gives its tags and
// properties, and what it holds that looks like a link to a note (addresses, autolinks, HTML) is
// still no link, as the editor's model reads it.
TEST(NoteReferences, ABodyWithoutBracketsOrNumberSignsRefersAsTheModelReads) {
    const struct {
        std::string text;
        Strings tags;
        std::size_t properties;
    } cases[] = {
        {"---\ntags:\n  - Project\n  - idea\nsource_recording: Recordings/2026-01-01\n---\nplain prose\n",
         {"Project", "idea"},
         3},
        {"See https://example.org/Note.md, www.example.org/a.md, <Beta.md>, <a href=\"Gamma.md\">g</a>\n", {}, 0},
        {"Note.md (Folder/Beta.md) ~~struck~~ *stressed* `code`\n> quoted\n- item\n\n    indented\n", {}, 0},
        {"", {}, 0},
    };
    for (const auto& [text, tags, properties] : cases) {
        SCOPED_TRACE(text);
        const auto references = NoteReferences::of(text);
        const auto read = MarkdownDocumentParser::references(platform::toUTF16(text));
        EXPECT_EQ(references.tags, tags);
        EXPECT_EQ(references.tags, NoteTags::all(text, read.tags));
        EXPECT_EQ(references.links, read.links);
        EXPECT_TRUE(references.links.empty());
        EXPECT_EQ(references.properties.size(), properties);
    }
    EXPECT_EQ(NoteReferences::of(cases[0].text).recordings.size(), 1u);
}

// A fixture vault indexed by a session with its default reading: the index stores, and the note
// graph built from it holds, exactly the tags and links the editor's model reads from each note.
// Whatever line ends a note has, every reader finds the same block of front matter: the
// properties the index and the agent's filters read, the split that the export, the share and
// the previews take the body from, and the editor's model. A block one reader takes for
// properties never shows as text in another.
TEST(NoteReferences, EveryReaderFindsTheSameFrontMatter) {
    const struct {
        std::string text;
        bool hasBlock;
    } cases[] = {
        {"---\nsecret: s3cr3t\n---\nBody\n", true},         {"---\r\nsecret: s3cr3t\r\n---\r\nBody\r\n", true},
        {"---\r\nsecret: s3cr3t\r\n---\r\n\r\nBody", true}, {"---\rsecret: s3cr3t\r---\rBody\r", true},
        {"---\nsecret: s3cr3t\r\n---\r\nBody", true},       {"---\r\nsecret: s3cr3t\r\n---", true},
        {"--- \r\nsecret: s3cr3t\r\n---\r\nBody", false},   {"---\r\nsecret: s3cr3t\r\nnever closed\r\n", false},
    };
    for (const auto& [text, hasBlock] : cases) {
        SCOPED_TRACE(text);
        const auto properties = NoteReferences::of(text).properties;
        const auto split = NoteDocument::split(text);
        EXPECT_EQ(!properties.empty(), hasBlock);
        EXPECT_EQ(!split.frontMatter.empty(), hasBlock);
        EXPECT_EQ(MarkdownDocumentParser::frontMatter(platform::toUTF16(text)).has_value(), hasBlock);
        if (!hasBlock) continue;
        EXPECT_EQ(properties, (std::vector<NoteProperty>{{"secret", "s3cr3t"}}));
        EXPECT_EQ(split.body.find("s3cr3t"), std::string::npos);
        EXPECT_EQ(NoteRowSummary::make(text).preview.find("s3cr3t"), std::string::npos);
    }
}

// A block of several properties, its lines ended by each line end alike (the index's properties
// and tags, the body the export, the share and the previews show, and the editor's model): every
// line of the block is read as a property, and none of it shows as text.
TEST(NoteReferences, EveryLineEndEndsTheLinesOfTheBlockForEveryReader) {
    for (const std::string_view end : {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA9"}) {
        for (const std::string_view mark : {"", "\xEF\xBB\xBF"}) {
            const std::string e(end);
            const std::string text = std::string(mark) + "---" + e + "tags: [fmtag]" + e + "status: fmval" + e +
                                     "# a comment #notatag" + e + "---" + e + "# Heading" + e + "Body #bodytag\n";
            SCOPED_TRACE(::testing::PrintToString(text));
            const auto references = NoteReferences::of(text);
            EXPECT_EQ(references.properties, (std::vector<NoteProperty>{{"tags", "fmtag"}, {"status", "fmval"}}));
            EXPECT_EQ(references.tags, (Strings{"fmtag", "bodytag"}));
            const auto split = NoteDocument::split(text);
            EXPECT_EQ(split.body, "# Heading" + e + "Body #bodytag\n");
            // The editor's model styles the same block, unless U+0085, which ends no paragraph
            // there, ends its closing line.
            const auto span = MarkdownDocumentParser::frontMatter(platform::toUTF16(text));
            ASSERT_EQ(span.has_value(), end != "\xC2\x85");
            if (span) {
                EXPECT_EQ(platform::toUTF8(platform::substring(platform::toUTF16(text), span->range)),
                          text.substr(0, NoteDocument::block(text)->closingEnd));
            }
            EXPECT_EQ(NoteRowSummary::make(text).preview.find("fmval"), std::string::npos);
        }
    }
}

TEST(NoteReferences, VaultSessionIndexesWhatTheModelReads) {
    testing::TemporaryDirectory parent;
    testing::TemporaryDirectory support;
    const fs::path root = parent / "Vault";
    const std::map<std::string, std::string> notes{
        {"Alpha.md", "---\ntags: project\n---\n# Alpha #idea\nSee [[Beta]], [[Folder/Gamma|g]] and ![[Delta]].\n"},
        {"Beta.md", "Back to [[Alpha#Alpha]] #beta/sub and [x](Alpha.md)\n```\n[[Nowhere]] #no\n```\n"},
        {"Folder/Gamma.md", "| a | b |\n|---|---|\n| [[Beta]] | #cell |\n\n> [!note] #quoted\n"},
        {"Delta.md", "%% [[Commented]] %% plain #Idea\n"},
    };
    for (const auto& [path, text] : notes) testing::writeFile(root / path, text);
    const auto session = VaultSession::open(root, {.applicationSupport = support.path()});
    const auto listed = session->notes()->listNotes(false);
    std::unordered_map<std::string, SearchFingerprint> fingerprints;
    for (const auto& note : listed) fingerprints[note.relativePath] = SearchIndexer::fingerprint(note);
    session->indexer()->reconcile(listed, fingerprints);

    const auto entries = session->indexer()->entries();
    ASSERT_EQ(entries.size(), notes.size());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.relativePath.value_or("?"));
        const auto expected = NoteReferences::of(notes.at(*entry.relativePath));
        EXPECT_EQ(entry.tags, expected.tags);
        EXPECT_EQ(entry.links, expected.links);
    }
    std::map<std::string, std::pair<Strings, Strings>> byPath;
    for (const auto& entry : session->indexer()->noteIndex().entries())
        byPath[*entry.relativePath] = {entry.tags, entry.links};
    EXPECT_EQ(byPath["Alpha.md"],
              (std::pair<Strings, Strings>{{"project", "idea"}, {"Beta", "Folder/Gamma", "Delta"}}));
    EXPECT_EQ(byPath["Beta.md"], (std::pair<Strings, Strings>{{"beta/sub"}, {"Alpha#Alpha", "Alpha"}}));
    EXPECT_EQ(byPath["Folder/Gamma.md"], (std::pair<Strings, Strings>{{"cell", "quoted"}, {"Beta"}}));
    EXPECT_EQ(byPath["Delta.md"], (std::pair<Strings, Strings>{{"Idea"}, {"Commented"}}));
}

}  // namespace
}  // namespace tovu
