/*
 * Checks what a note file derives from its location: the id and folder come from the relative
 * path, the title from the full one. The id depends on nothing else here, so the same relative
 * path must give the same id everywhere, while a change of case gives another. The creation date
 * falls back to the third argument when no fourth is given.
 */
#include "TovuCore/Notes/NoteFile.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteFile, TakesItsIdentityFromThePathAndItsTitleFromTheURL) {
    const NoteFile note("/vault/Projects/Plan.final.md", "Projects/Plan.final.md", Date::fromUnix(100));
    EXPECT_EQ(note.title, "Plan.final");
    EXPECT_EQ(note.createdAt, Date::fromUnix(100));
    EXPECT_EQ(note.folder(), "Projects");
    EXPECT_EQ(note.id, NoteFile::identifier("Projects/Plan.final.md"));
    EXPECT_NE(note.id, NoteFile::identifier("projects/Plan.final.md"));
    // Version 8, RFC 4122 variant.
    EXPECT_EQ(note.id.bytes()[6] >> 4, 8);
    // The variant is the top two bits of byte 8, binary 10.
    EXPECT_EQ(note.id.bytes()[8] >> 6, 2);
    // Doubled separators collapse in the folder, though the relative path was given with them.
    EXPECT_EQ(NoteFile("/v/a//b/c.md", "a//b/c.md", Date(), Date::fromUnix(5)).folder(), "a/b");
    EXPECT_EQ(NoteFile("/v/c.md", "c.md", Date(), Date::fromUnix(5)).createdAt, Date::fromUnix(5));
}

TEST(NoteFile, TitleIsTheURLsStemForEveryShapeOfName) {
    // The title is read off the URL's text; it must be what the path's own stem() gives.
    for (const char* url : {"/v/Plan.md",
                            "/v/Plan.final.md",
                            "/v/.md",
                            "/v/..md",
                            "/v/...md",
                            "/v/.hidden.md",
                            "/v/.a",
                            "/v/..",
                            "/v/.",
                            "/v/a.",
                            "/v/noextension",
                            "/v/trailing/",
                            "/",
                            "",
                            "Plan.md",
                            ".md",
                            "a/b.c/d",
                            "/v/a//b.md",
                            "/v/Ünïcødé name.MD",
                            "/v/ spaced .md",
                            "/v/a.b/"}) {
        SCOPED_TRACE(url);
        // The standard library serves as the reference, so odd names such as ".md", ".." or a
        // trailing slash need no expected values written by hand.
        EXPECT_EQ(NoteFile(url, "x.md", Date()).title, std::filesystem::path(url).stem().string());
    }
}

TEST(NoteFile, IdentityVectorsHoldOnEveryMachine) {
    // Fixed values catch a change in how ids are derived, which comparing two fresh ids could not:
    // both would change together.
    EXPECT_EQ(NoteFile::identifier("Note.md").uuidString(), "4227DC78-A335-8AE5-B086-5F34979018B7");
    EXPECT_EQ(NoteFile::identifier("Projects/Plan.md").uuidString(), "A2998AE4-9458-8104-9793-C0AFDF6DAE13");
    EXPECT_NE(NoteFile::identifier("note.md"), NoteFile::identifier("Note.md"));
    // A note at the top level has an empty folder, not "." or "/".
    EXPECT_EQ(NoteFile("/v/Plan.md", "Plan.md", Date()).folder(), "");
}

}  // namespace
}  // namespace tovu
