/*
 * Rewrites wikilinks and Markdown links when a note or a folder moves, and decides which links may
 * point to a note or into a folder. A table gives the old path, the new path, the place of the
 * linking note and the text before and after, so each row can be read by itself. Text that does
 * not link to the moved item must come back unchanged, down to its spaces. The last test looks up
 * the note that a wikilink names in a list.
 */
#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Notes/WikilinkRenamer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovu {
namespace {

// in is the path of the note that holds the text, as it is after the move. Without it relative
// targets have no base, and Markdown links are left as they are.
struct RewriteCase {
    std::string from;
    std::string to;
    std::optional<std::string> in;
    std::string before;
    std::string after;
};

TEST(WikilinkRenamer, RewritesLinksToAMovedNote) {
    // A link keeps its style. A full vault path gets the full new path, a bare name gets the new
    // name, and "./" or "../" is worked out again: from Projects/Today.md, ./Ideas.md becomes
    // ../Archive/Ideas.md. When the linking note itself moved, its relative links are read from
    // the old folder and written from the new one, so ./Other.md in Projects becomes
    // ../../Projects/Other.md in Archive/2024. A path that climbs out of the vault stays, as do
    // images and links with a scheme.
    const RewriteCase cases[] = {
        {"Ideas.md", "Projects/Ideas 2024.md", "Journal/Today.md",
         "See [[Ideas]] and [[ideas#Plan|the plan]] and ![[Ideas]] and [[Other]].",
         "See [[Projects/Ideas 2024]] and [[Projects/Ideas 2024#Plan|the plan]] and ![[Projects/Ideas 2024]] and "
         "[[Other]]."},
        {"Projects/Ideas.md", "Projects/Plans.md", std::nullopt,
         "[[Projects/Ideas]] [[ Ideas ]] [[Ideas.md]] [[Archive/Ideas]]",
         "[[Projects/Plans]] [[ Plans ]] [[Ideas.md]] [[Archive/Ideas]]"},
        {"Projects/Ideas.md", "Archive/Old Ideas.md", std::nullopt, "[[ Ideas #Plan|x]] [[Ideas|a#b]]",
         "[[ Old Ideas #Plan|x]] [[Old Ideas|a#b]]"},
        {"Projects/Ideas.md", "Projects/Big Plans.md", "Projects/Today.md",
         R"([a](Projects/Ideas.md) [b](./Ideas.md#Top) [c](../Projects/Ideas.md "t") [d](<Projects/Ideas.md>) )"
         R"([e](Ideas.md) ![img](Ideas.md) [f](file:Ideas.md) [g](Ideas.png))",
         R"([a](Projects/Big%20Plans.md) [b](./Big%20Plans.md#Top) [c](./Big%20Plans.md "t") )"
         R"([d](<Projects/Big Plans.md>) [e](Big%20Plans.md) ![img](Ideas.md) [f](file:Ideas.md) [g](Ideas.png))"},
        {"Projects/My Ideas.md", "Projects/Café Plans.md", "Journal/Today.md", "[x](Projects/My%20Ideas.md#Goals)",
         "[x](Projects/Caf%C3%A9%20Plans.md#Goals)"},
        {"Projects/Ideas.md", "Projects/Café Plans (draft).md", "Journal/Today.md",
         "[y](Projects/Ideas.md) [z](<Projects/Ideas.md#A b>)",
         "[y](Projects/Café%20Plans%20%28draft%29.md) [z](<Projects/Café Plans (draft).md#A b>)"},
        {"Projects/Ideas.md", "Archive/Ideas.md", "Projects/Today.md",
         "[a](Projects/Ideas.md) [b](./Ideas.md) [c](/Projects/Ideas.md) [e](Ideas.md)",
         "[a](Archive/Ideas.md) [b](../Archive/Ideas.md) [c](/Archive/Ideas.md) [e](Ideas.md)"},
        {"Projects/Today.md", "Archive/2024/Today.md", "Archive/2024/Today.md",
         "[sib](./Other.md) [up](../Top.md) [bare](Other.md) [vault](Projects/Other.md)",
         "[sib](../../Projects/Other.md) [up](../../Top.md) [bare](Other.md) [vault](Projects/Other.md)"},
        {"Projects/Today.md", "Today.md", "Today.md", "[up](../Top.md) [deep](./sub/Deep.md) [top](../../Top.md)",
         "[up](./Top.md) [deep](./Projects/sub/Deep.md) [top](../../Top.md)"},
        {"Ideas.md", "Plans.md", std::nullopt, "[w](Ideas.md) [[Ideas]]", "[w](Ideas.md) [[Plans]]"},
        {"Projects/Ideas.md", "Projects/Plans.md", "Journal/Today.md", "[b](ideas.MD)", "[b](Plans.MD)"},
        {"Projects/Ideas.md", "Projects/Plans.md", "Journal/Today.md",
         "[f](#Ideas) [s](https://x.org/Ideas.md) [d](Ideas/) [p](Ideas.pdf) ![i](Ideas.md) [ok](Ideas.md)",
         "[f](#Ideas) [s](https://x.org/Ideas.md) [d](Ideas/) [p](Ideas.pdf) ![i](Ideas.md) [ok](Plans.md)"},
        // A wikilink never spans a line, and text that merely names the note is no link.
        {"Ideas.md", "Plans.md", "Journal/Today.md", "Ideas [[Ide\nas]] [[Ideas", "Ideas [[Ide\nas]] [[Ideas"},
    };
    for (const auto& c : cases) {
        const auto in = c.in ? std::optional<std::string_view>(*c.in) : std::nullopt;
        EXPECT_EQ(WikilinkRenamer::rewrite(c.before, c.from, c.to, in), c.after) << c.from << " -> " << c.to;
    }
}

TEST(WikilinkRenamer, TellsWhichLinksCanNameANote) {
    // The answer is deliberately wide: "/Other/Ideas" passes although the note lies in Projects,
    // because the last name agrees. It tells which links can name the note, not which one does.
    for (const char* link : {"Ideas", "projects/ideas.md#x", "Ideas|alias", "../Projects/Ideas", "/Other/Ideas"}) {
        EXPECT_TRUE(WikilinkRenamer::target(link, "Projects/Ideas.md")) << link;
    }
    // A path may leave out leading folders, but it has to match whole components, so "jects/Ideas"
    // below fails.
    EXPECT_TRUE(WikilinkRenamer::target("Projects/Ideas", "Work/Projects/Ideas.md"));
    for (const char* link : {"jects/Ideas", "Ideas 2", "", "#Ideas", "Projects/Ideas/Sub"}) {
        EXPECT_FALSE(WikilinkRenamer::target(link, "Projects/Ideas.md")) << link;
    }
}

TEST(WikilinkRenamer, FollowsARenamedFolder) {
    // [[A]] names a note and not the folder, and Ab merely begins with the same letter, so both
    // stay. Case is ignored when matching, and spaces, anchors and aliases are carried over.
    EXPECT_EQ(
        WikilinkRenamer::rewriteMovingFolder(
            "[[a/Note|Alias]] [[ A/Note#Part ]] ![[A/pic.png]] [[A]] [[Ab/Note]] [[/A/Note]] [[./A/x]]", "A", "B"),
        "[[B/Note|Alias]] [[ B/Note#Part ]] ![[B/pic.png]] [[A]] [[Ab/Note]] [[/A/Note]] [[./A/x]]");
    EXPECT_EQ(WikilinkRenamer::rewriteMovingFolder("no links", "A", "B"), "no links");

    struct Case {
        std::string in;
        std::string before;
        std::string after;
    };
    // Escaping follows the form of the link: a plain target gets %28 and %29 for its brackets,
    // while one in angle brackets keeps them. From C/D/x.md, ../../A/n.md reaches the folder and
    // changes, but ../A/n.md means C/A/n.md and stays. Unlike a note rename, a folder move also
    // rewrites a link to a PDF.
    const Case cases[] = {
        {"C/x.md",
         "[t](../A/My%20Note.md#H) [t](A/Plan(2).md) [t](<A/Plan (2).md>) ![pic](A/p.png) [w](https://h/A/x.md) "
         "[r](/A/n.md) [f](A/doc.pdf) [o](Ab/n.md)",
         "[t](../B/My%20Note.md#H) [t](B/Plan%282%29.md) [t](<B/Plan (2).md>) ![pic](A/p.png) [w](https://h/A/x.md) "
         "[r](/B/n.md) [f](B/doc.pdf) [o](Ab/n.md)"},
        // A note that moved with the folder keeps its relative links inside and outside it.
        {"B/n.md", "[i](./x.md) [o](../C/y.md) [v](A/x.md)", "[i](./x.md) [o](../C/y.md) [v](B/x.md)"},
        {"C/D/x.md", "[j](A/n.md) [k](../../A/n.md) [s](../A/n.md)", "[j](B/n.md) [k](../../B/n.md) [s](../A/n.md)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WikilinkRenamer::rewriteMovingFolder(c.before, "A", "B", c.in), c.after) << c.before;
    }
}

TEST(WikilinkRenamer, TellsWhichWikilinksMayPointIntoAFolder) {
    EXPECT_TRUE(WikilinkRenamer::targetWithin("a/Note|x", "A"));
    // The last name of the folder is what counts, so Old/A matches Top/A. Something must follow
    // the folder name, which is why "A" alone and "Note/A" fail.
    EXPECT_TRUE(WikilinkRenamer::targetWithin(" Old/A/Note#H", "Top/A"));
    EXPECT_FALSE(WikilinkRenamer::targetWithin("A", "A"));
    EXPECT_FALSE(WikilinkRenamer::targetWithin("Ab/Note", "A"));
    EXPECT_FALSE(WikilinkRenamer::targetWithin("Note/A", "A"));
    EXPECT_FALSE(WikilinkRenamer::targetWithin(" |x", "A"));
}

TEST(NoteFile, MatchesAWikilinkToTheFirstNoteThatAnswersACandidate) {
    const std::vector<NoteFile> notes{
        NoteFile("/v/Work/Ideas.md", "Work/Ideas.md", Date()),
        NoteFile("/v/Home/Ideas.md", "Home/Ideas.md", Date()),
        NoteFile("/v/Home/Plan.md", "Home/Plan.md", Date()),
    };
    // Two notes are called Ideas, and the first in the list wins. A folder in the link, or "./"
    // read from the given note, picks the other one.
    EXPECT_EQ(NoteFile::matchingWikilink("Ideas", notes)->relativePath, "Work/Ideas.md");
    EXPECT_EQ(NoteFile::matchingWikilink("home/ideas#x", notes)->relativePath, "Home/Ideas.md");
    EXPECT_EQ(NoteFile::matchingWikilink("./Ideas", notes, "Home/Plan.md")->relativePath, "Home/Ideas.md");
    EXPECT_EQ(NoteFile::matchingWikilink("PLAN", notes)->relativePath, "Home/Plan.md");
    EXPECT_FALSE(NoteFile::matchingWikilink("Missing", notes));
    // A link with just an anchor names no note, so there is nothing to look up.
    EXPECT_FALSE(NoteFile::matchingWikilink("#Heading", notes));
}

}  // namespace
}  // namespace tovu
