/*
 * Builds a fixed vault on disk as soon as the object is made, inside a temporary directory that
 * the object owns. Each file goes through write(), which stores the contents and then sets the
 * file's times, so an order by date does not depend on when the test runs.
 */
#include "FixtureVault.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tovu::testing {

// root_ is built from directory_, which works because directory_ is declared first in the class;
// keep that order.
FixtureVault::FixtureVault() : root_(directory_ / "Vault") {
    write("Note.md", "# Note\nLinks to [[Plan]].\n", 1'000'000);
    write("README.MD", "Read me first.\n", 900'000);
    write(".Plan.md.icloud", "placeholder", 950'000);
    // In UTF-8 the byte E9 opens a three-byte sequence, and the space after it breaks that
    // sequence, so the text cannot be decoded.
    write("Garbled.md", std::string_view("caf\xE9 au lait\n"), 800'000);
    write(".DS_Store", "", 10);
    write(".tovu/layout.json", "{}", 10);
    write(".tovu/hidden.md", "never listed", 10);
    write(".git/HEAD", "ref: refs/heads/main\n", 10);
    write(".git/notes.md", "never listed", 10);
    write("Recordings/Standup/transcript.md", "a recording's text", 10);
    write("Recordings/Standup/mic.aac", "", 10);
    write("Recordings/.Old.icloud", "", 10);
    write("Attachments/pic.png", "png", 10);
    write("Attachments/notes.md", "not a note", 10);
    write("Chats/chat.jsonl", "{}", 10);
    write("Archive/Old.md", "Old times.\n", 700'000);
    write("Ideas.md/Inner.md", "Inside a folder named like a note.\n", 600'000);
    write("Projects/Plan.md", "# Plan\nSee [[Note]].\n", 1'100'000);
    write("Projects/Both.md", "Downloaded and placeholder.\n", 650'000);
    write("Projects/.Both.md.icloud", "placeholder", 650'000);
    write("Projects/.Draft.md.icloud", "placeholder", 640'000);
    write("Projects/Sub/Deep.md", "Deep down.\n", 500'000);
    write("Projects/Sub/photo.jpg", "jpg", 10);
    std::filesystem::create_directories(root_ / "Empty");
    // Both targets are relative to the folder of the link, so they stay inside the vault wherever
    // the temporary directory lies.
    std::filesystem::create_symlink("Note.md", root_ / "Link.md");
    std::filesystem::create_directory_symlink("Projects", root_ / "LinkedFolder");
}

void FixtureVault::write(const std::filesystem::path& relative, std::string_view contents, long unixSeconds) const {
    writeFile(root_ / relative, contents);
    // Access time, then modification time. They are set after the contents, since writing would
    // move the modification time to now.
    const struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ::utimensat(AT_FDCWD, (root_ / relative).c_str(), times, 0);
}

}  // namespace tovu::testing
