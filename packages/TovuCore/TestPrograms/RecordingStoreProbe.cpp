// Writes a recording session over and over as a separate process, so that tests can kill it with
// SIGKILL anywhere in a write and then look at what it left:
//     RecordingStoreProbe <vault>
// begins a voice memo, completes it (which makes its note) and prints "ready"; then completes it
// again and again with two transcripts in turn, appending a line to its transcription log each
// time, and prints the number of each finished round.
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/RecordingStore/VaultStore.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        tovu::NoteStore notes(argv[1]);
        tovu::VaultStore store(notes);
        const std::string transcripts[] = {"First take of the words.", "Second take, a little longer than the first."};
        auto session = store.beginMemo(tovu::VoiceMemo::Kind::voiceMemo, tovu::Date::fromUnix(1741944413.589),
                                       *tovu::platform::Uuid::parse("00000000-0000-4000-8000-000000000001"), "");
        session = store.complete(session, transcripts[0], "probe", std::nullopt, std::nullopt, std::nullopt);
        std::cout << "ready" << std::endl;
        for (long round = 1;; ++round) {
            session = store.complete(session, transcripts[round % 2], "probe", std::nullopt, std::nullopt, std::nullopt);
            store.appendTranscribeLog("round " + std::to_string(round), session);
            std::cout << round << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
