#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuNetwork/URLLoading/URLComponents.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(MarkdownLinkDestination, NoteLinks) {
    struct Row {
        const char* destination;
        std::optional<std::string> note;
    };
    // Outer white space is trimmed, percent escapes are decoded, and a ".md" in any case is
    // dropped even before a "#" part. An extension such as ".png" rules a note out, but a dot at
    // the start of the name or in a folder's name does not count as one. A "%" without two hex
    // digits after it stays as it is.
    const Row rows[] = {
        {"Note", "Note"},
        {" Folder/Note.md ", "Folder/Note"},
        {"Note.MD#Part", "Note#Part"},
        {"My%20Note#Heading", "My Note#Heading"},
        {"a%23b", "a#b"},
        {"#Heading", "#Heading"},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://x.org", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"photo.png", std::nullopt},
        {"folder/", std::nullopt},
        {".hidden", ".hidden"},
        {"v1.2/Note", "v1.2/Note"},
        {"100%", "100%"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MarkdownLinkDestination::noteLink(row.destination), row.note) << row.destination;
    // A scheme must start with a letter; after that, "+", "-" and "." are allowed too.
    EXPECT_FALSE(MarkdownLinkDestination::hasScheme("1a:b"));
    EXPECT_TRUE(MarkdownLinkDestination::hasScheme("x-y+z.w:rest"));
}

TEST(MarkdownLinkDestination, URLs) {
    struct Row {
        const char* destination;
        // The absolute text of the URL, or for a file URL "path:" and its decoded path.
        std::optional<std::string> url;
    };
    // A valid scheme is enough, so the title-like "Meeting:Notes" is a URL as well. For file URLs,
    // "localhost" is dropped in any case, but only when a slash follows; another host becomes the
    // first folder of the path. Extra slashes at the start shrink to one while inner ones stay.
    // The "?q" belongs to the path and starts no query, and a relative file path gives none.
    const Row rows[] = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {" \tmailto:someone@example.com\t ", "mailto:someone@example.com"},
        {"Meeting:Notes", "Meeting:Notes"},
        {"x-tovu://open?note=A", "x-tovu://open?note=A"},
        {"file:///Users/me/a%20b.pdf", "path:/Users/me/a b.pdf"},
        {"FILE://LOCALHOST/tmp/x", "path:/tmp/x"},
        {"file://localhost", "path:/localhost"},
        {"file://server/share/x", "path:/server/share/x"},
        {"file:////deep//x", "path:/deep//x"},
        {"file:/tmp/100%", "path:/tmp/100%"},
        {"File:/tmp/%23hash?q", "path:/tmp/#hash?q"},
        {"file:relative.txt", std::nullopt},
        {"Note", std::nullopt},
        {"folder/Note.md", std::nullopt},
        {"#Heading", std::nullopt},
        {"", std::nullopt},
        {"1a:b", std::nullopt},
        {":x", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.destination);
        const auto url = MarkdownLinkDestination::url(row.destination);
        if (!row.url) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        // File URLs are compared by decoded path, so the table need not say how characters such as
        // the space or a lone "%" are escaped in the URL itself. The prefix "path:" is 5
        // characters long, hence the `substr(5)` below.
        if (row.url->starts_with("path:")) {
            EXPECT_EQ(url->scheme(), "file");
            EXPECT_EQ(platform::URLComponents::parse(*url)->path, row.url->substr(5));
        } else {
            EXPECT_EQ(url->absoluteString(), *row.url);
        }
    }
}

TEST(MarkdownLinkDestination, FileLinks) {
    struct Row {
        const char* destination;
        std::optional<std::string> file;
    };
    // A file link needs an extension of at most 8 characters that is not "md": "abcdefgh" passes
    // and "abcdefghi" does not. The extension is looked for before any "#" or "|" part, yet that
    // part is kept in the result. Anything with a scheme is refused, even a "file:" URL.
    const Row rows[] = {
        {"report.pdf#page=2", "report.pdf#page=2"},
        {" Files/My%20Scan.JPEG ", "Files/My Scan.JPEG"},
        // Decoded first: the escaped "#" starts a fragment, leaving "a" without extension.
        {"a%23b.pdf", std::nullopt},
        {"archive.tar.gz|Backup", "archive.tar.gz|Backup"},
        {"data.abcdefgh", "data.abcdefgh"},
        {"data.abcdefghi", std::nullopt},
        {"notes.md", std::nullopt},
        {"Notes.MD#Top", std::nullopt},
        {"README", std::nullopt},
        {"https://x.org/a.pdf", std::nullopt},
        {"file:///tmp/a.pdf", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MarkdownLinkDestination::fileLink(row.destination), row.file) << row.destination;
}

}  // namespace
}  // namespace tovu
