/*
 * Pins how the text of a link in a note is turned into places to look for the linked note, and
 * where a new note goes when nothing is found. A link is split into name and subpath, then the
 * name becomes an ordered list of candidates, either vault paths or a bare title. The path helpers
 * below that are tested on their own, as is the step that turns Markdown destinations into the
 * same link form. Paths are relative to the vault root, and a link's meaning can depend on the
 * folder of the note that holds it.
 */
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteLinkTarget.h"

#include <gtest/gtest.h>

namespace tovu {

// Gives GoogleTest readable failure text. It must stand in the same namespace as NoteLinkTarget,
// outside the unnamed one, because GoogleTest finds it by argument-dependent lookup. A dash marks
// a missing subpath.
void PrintTo(const NoteLinkTarget& target, std::ostream* out) {
    for (const auto& candidate : target.candidates) {
        *out << (candidate.kind == NoteLinkTarget::Candidate::Kind::path ? "path:" : "title:") << candidate.text << " ";
    }
    *out << "#" << target.subpath.value_or("-");
}

namespace {

using Candidate = NoteLinkTarget::Candidate;

TEST(NoteLinkTarget, MakesPathCandidatesBeforeTitles) {
    struct Case {
        std::string link;
        // Vault path of the note that holds the link; when it is nullopt, make is called without
        // it.
        std::optional<std::string> from;
        std::optional<NoteLinkTarget> expected;
    };
    // A name with a slash is tried from the vault root first, then from the folder of the linking
    // note; a note at the root gives the same path twice, so one candidate remains. A leading
    // slash allows the root only, and a leading ./ or ../ the note's folder only. Readings that
    // climb above the root are dropped: x/../../Plan fails from the root, but from Work it becomes
    // Work/x/../../Plan, which is Plan. If no reading is left, the result is nullopt.
    const Case cases[] = {
        {"Plan", std::nullopt, NoteLinkTarget{{Candidate::title("Plan")}, std::nullopt}},
        {"Plan|shown text#not a heading", std::nullopt, NoteLinkTarget{{Candidate::title("Plan")}, std::nullopt}},
        {"Plan#Goals|Shown", std::nullopt, NoteLinkTarget{{Candidate::title("Plan")}, "Goals"}},
        {"Plan.MD", std::nullopt, NoteLinkTarget{{Candidate::title("Plan")}, std::nullopt}},
        {"Scan.pdf", std::nullopt, NoteLinkTarget{{Candidate::title("Scan.pdf")}, std::nullopt}},
        {"#Heading", std::nullopt, std::nullopt},
        {".md", std::nullopt, std::nullopt},
        {"Projects/Plan", "Work/Note.md",
         NoteLinkTarget{{Candidate::path("Projects/Plan"), Candidate::path("Work/Projects/Plan")}, std::nullopt}},
        {"Projects/Plan", "Note.md", NoteLinkTarget{{Candidate::path("Projects/Plan")}, std::nullopt}},
        {"Work/../Work/Plan", "Work/Note.md",
         NoteLinkTarget{{Candidate::path("Work/Plan"), Candidate::path("Work/Work/Plan")}, std::nullopt}},
        {"x/../../Plan", "Work/Note.md", NoteLinkTarget{{Candidate::path("Plan")}, std::nullopt}},
        {"/Projects//Plan.md#Top", "Work/Note.md", NoteLinkTarget{{Candidate::path("Projects/Plan")}, "Top"}},
        {"./Plan", "Work/Note.md", NoteLinkTarget{{Candidate::path("Work/Plan")}, std::nullopt}},
        {"../Plan", "Work/Deep/Note.md", NoteLinkTarget{{Candidate::path("Work/Plan")}, std::nullopt}},
        {"../../Plan", "Work/Note.md", std::nullopt},
        {"../x/..", "Note.md", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto target =
            c.from ? NoteLinkTarget::make(c.link, std::string_view(*c.from)) : NoteLinkTarget::make(c.link);
        EXPECT_EQ(target, c.expected) << c.link;
    }
    EXPECT_EQ(NoteLinkTarget::make("Projects/Plan")->title(), "Plan");
    EXPECT_EQ(NoteLinkTarget::make("Plan")->title(), "Plan");
}

TEST(NoteLinkTarget, SplitsSubpathsAndTellsLinksWithinTheNote) {
    // The alias is cut at the bar before the rest is divided at the hash, and both halves are
    // trimmed. A subpath of spaces alone therefore counts as none.
    EXPECT_EQ(NoteLinkTarget::split(" Plan # Goals |x"), (NoteLinkTarget::Split{"Plan", "Goals"}));
    EXPECT_EQ(NoteLinkTarget::split("Plan#  "), (NoteLinkTarget::Split{"Plan", std::nullopt}));
    // A link stays within the note when its name is empty and its subpath is not, which is why a
    // lone hash fails.
    EXPECT_TRUE(NoteLinkTarget::isWithinNote("#Heading"));
    EXPECT_TRUE(NoteLinkTarget::isWithinNote("#^block|alias"));
    EXPECT_FALSE(NoteLinkTarget::isWithinNote("#"));
    EXPECT_FALSE(NoteLinkTarget::isWithinNote("Plan#Heading"));
    EXPECT_EQ(NoteLinkTarget::subpathOf("Plan#Heading"), "Heading");
    EXPECT_EQ(NoteLinkTarget::linkedTitle("Work/Plan.Md#x"), "Plan");
    // With no name left after the slashes, the result is an empty string, not nullopt.
    EXPECT_EQ(NoteLinkTarget::linkedTitle("//"), "");
}

TEST(NoteLinkTarget, NormalizesAndRelatesPaths) {
    // Empty and single-dot components vanish, and a double dot removes the component before it. If
    // that leaves nothing, as with a/.., there is no path to return.
    EXPECT_EQ(NoteLinkTarget::normalize("a//b/./c"), "a/b/c");
    EXPECT_EQ(NoteLinkTarget::normalize("a/../b"), "b");
    EXPECT_EQ(NoteLinkTarget::normalize(""), std::nullopt);
    EXPECT_EQ(NoteLinkTarget::normalize("."), std::nullopt);
    EXPECT_EQ(NoteLinkTarget::normalize("a/.."), std::nullopt);
    EXPECT_EQ(NoteLinkTarget::normalize("My Notes/100%"), "My Notes/100%");

    // One step up is needed for each folder component that is not shared: a/b and a/c/d.md share
    // only a, so the path leaves b once and goes down through c.
    EXPECT_EQ(NoteLinkTarget::relative("a/b", "a/c/d.md"), "../c/d.md");
    EXPECT_EQ(NoteLinkTarget::relative("", "a/c/d.md"), "a/c/d.md");
    // Folder names are compared without regard to case, so Notes and notes are one folder.
    EXPECT_EQ(NoteLinkTarget::relative("Notes", "notes/x.md"), "x.md");
    // The last component of the second path is a file name and never matches a folder, so only a
    // is shared here.
    EXPECT_EQ(NoteLinkTarget::relative("a/b", "a/b"), "../b");
}

TEST(NoteLinkTarget, ReadsMarkdownDestinationsAsVaultPaths) {
    struct Case {
        std::string destination;
        std::optional<std::string> expected;
    };
    // A drive letter such as C: reads as a scheme and is refused like a web address. Percent
    // escapes are decoded, but the stray percent sign in 100%.md stays. The note extension is
    // dropped in either case and the subpath is put back, so Folder/Plan.MD#Goals gives
    // Folder/Plan#Goals. Other file types, folders and a lone hash give nothing.
    const Case cases[] = {
        {"https://example.com/a.md", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"C:\\Notes\\a.md", std::nullopt},
        {"My%20Note.md", "My Note"},
        {"<My Note.md>", "My Note"},
        {" Folder/Plan.MD#Goals ", "Folder/Plan#Goals"},
        {"Pictures/photo.png", std::nullopt},
        {"Folder/", std::nullopt},
        {"#", std::nullopt},
        {"#Goals", "#Goals"},
        {"", std::nullopt},
        {"100%.md", "100%"},
        {"Plain", "Plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteLinkTarget::written(c.destination), c.expected) << c.destination;

    // A scheme starts with a letter, accented ones included, and continues with letters, digits,
    // plus, dot or hyphen up to the colon. One letter is enough.
    EXPECT_TRUE(NoteLinkTarget::hasScheme("x:y"));
    EXPECT_TRUE(NoteLinkTarget::hasScheme("\u00E9t\u00E9+1.2-3:rest"));
    EXPECT_FALSE(NoteLinkTarget::hasScheme("1abc:rest"));
    EXPECT_FALSE(NoteLinkTarget::hasScheme(":rest"));
    EXPECT_FALSE(NoteLinkTarget::hasScheme("a b:rest"));
    EXPECT_FALSE(NoteLinkTarget::hasScheme("no colon"));
}

TEST(NoteFileName, PlacesNewNotesForUnresolvedLinks) {
    struct Case {
        std::string link;
        std::optional<std::string> from;
        NoteFileName::Place expected;
    };
    // A bare title goes to the vault root even when the linking note lies in Work. A hidden folder
    // or an empty component discards the whole folder, so Work//Plan also lands at the root.
    // Climbing above the root ends there as well, where NoteLinkTarget would give no target.
    const Case cases[] = {
        {"Work/Projects/Plan", std::nullopt, {"Work/Projects", "Plan"}},
        {" Work / Projects /Plan.md|x", std::nullopt, {"Work/Projects", "Plan"}},
        {".hidden/Plan", std::nullopt, {"", "Plan"}},
        {"Work//Plan", std::nullopt, {"", "Plan"}},
        {"Plan", "Work/Note.md", {"", "Plan"}},
        {"./Sub/Plan", "Work/Note.md", {"Work/Sub", "Plan"}},
        {"../Plan", "Work/Deep/Note.md", {"Work", "Plan"}},
        {"/Top/Plan.md", "Work/Note.md", {"Top", "Plan"}},
        {"../../Plan", "Note.md", {"", "Plan"}},
        {"./Plan", std::nullopt, {"", "Plan"}},
    };
    for (const auto& c : cases) {
        const auto place =
            c.from ? NoteFileName::place(c.link, std::string_view(*c.from)) : NoteFileName::place(c.link);
        EXPECT_EQ(place, c.expected) << c.link;
    }
}

}  // namespace
}  // namespace tovu
