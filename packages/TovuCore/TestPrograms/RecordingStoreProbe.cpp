// The recording store as a separate process, which uses the user's real trash:
//     RecordingStoreProbe <vault>
// begins a voice memo, completes it (which makes its note) and prints "ready"; then completes it
// again and again with two transcripts in turn, appending a line to its transcription log each
// time, and prints the number of each finished round, so that tests can kill it with SIGKILL
// anywhere in a write and then look at what it left.
//     RecordingStoreProbe <vault> list
// prepares the store and lists every session, a line each ("<folder> <id> <kind> <status>"), then
// "metadataReads <n>"; then refreshes each session's note against what the store renders for it,
// printing "<id> note <path>" for each note found, and "noteSearchCount <n>".
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuPlatform/fs/PathText.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

void list(tovu::VaultStore& store) {
    store.prepare();
    const auto sessions = store.listMemos();
    for (const auto& session : sessions) {
        const auto folder = tovu::platform::relativePathBelow(session.directoryURL, store.rootURL());
        std::cout << folder.value_or("?") << " " << session.memo.id.uuidString() << " "
                  << tovu::VoiceMemo::rawValue(session.memo.effectiveKind()) << " "
                  << tovu::VoiceMemo::rawValue(session.memo.status) << "\n";
    }
    std::cout << "metadataReads " << store.metadataReads() << "\n";
    for (const auto& session : sessions) {
        const std::string expected = tovu::MemoMarkdownRenderer::renderEditableNote(
            session.memo, tovu::MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, store.rootURL()));
        if (const auto note = store.refreshNote(session, expected)) {
            std::cout << session.memo.id.uuidString() << " note " << note->relativePath << "\n";
        }
    }
    std::cout << "noteSearchCount " << store.noteSearchCount() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "list")) return 2;
    try {
        tovu::NoteStore notes(argv[1]);
        tovu::VaultStore store(notes);
        if (argc == 3) {
            list(store);
            return 0;
        }
        const std::string transcripts[] = {"First take of the words.", "Second take, a little longer than the first."};
        auto session = store.beginMemo(tovu::VoiceMemo::Kind::voiceMemo, tovu::Date::fromUnix(1741944413.589),
                                       *tovu::platform::Uuid::parse("00000000-0000-4000-8000-000000000001"), "");
        session = store.complete(session, transcripts[0], "probe", std::nullopt, std::nullopt, std::nullopt);
        std::cout << "ready" << std::endl;
        for (long round = 1;; ++round) {
            session =
                store.complete(session, transcripts[round % 2], "probe", std::nullopt, std::nullopt, std::nullopt);
            store.appendTranscribeLog("round " + std::to_string(round), session);
            std::cout << round << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
