// Drives a vault's note store as a program outside the test runner does, so that deleted notes go
// into the user's real trash. One command per run, results one per line on standard output:
//     NoteStoreProbe <vault> delete <relative path>...   the trash location of each
//     NoteStoreProbe <vault> restore-all                 the restored path of each entry
//     NoteStoreProbe <vault> purge <unix seconds>        how many records were removed
//     NoteStoreProbe <vault> rewrite-links <from> <to>   the notes the link pass rewrote
#include "TovuCore/NoteStore/NoteStore.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    try {
        tovu::NoteStore store(argv[1]);
        const std::string_view command = argv[2];
        if (command == "delete") {
            for (int index = 3; index < argc; ++index) {
                const auto note = store.noteAtRelativePath(argv[index]);
                const auto deleted = note ? store.deleteNote(*note) : std::nullopt;
                std::cout << (deleted && deleted->trashURL ? deleted->trashURL->string() : "-") << "\n";
            }
        } else if (command == "restore-all") {
            for (const auto& item : store.recentlyDeletedItems()) {
                const auto restored = store.restoreItem(item.note);
                std::cout << (restored.note ? restored.note->relativePath : restored.path) << "\n";
            }
        } else if (command == "rewrite-links" && argc == 5) {
            for (const auto& path : store.rewriteWikilinks(argv[3], argv[4]).rewritten) std::cout << path << "\n";
        } else if (command == "purge" && argc == 4) {
            std::cout << store.purgeRecentlyDeleted(tovu::Date::fromUnix(std::atof(argv[3]))) << "\n";
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
