#include "TovuCore/AgentFiles/AgentVaultWriter.h"

#include <gtest/gtest.h>

#include "AgentWriterFixture.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/Slowdown.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace tovu {
namespace {

using testing::WriterVault;
using StoreError = VaultFileStore::StoreError;

// An editor in another process: in bursts of six saves as fast as it can, with a pause between
// bursts in which the agent may get a write in, it reads the note, adds one numbered line and
// saves, two times in three by writing a synced file beside it and renaming it over the note, the
// third time with `sed -i`; it makes the started file once it runs, stops when the stop file
// appears and writes how many lines it added.
constexpr const char* editor = R"(
import os, subprocess, sys, time
note, stop, counted, started = sys.argv[1:5]
open(started, "w").close()
lines = 0
while not os.path.exists(stop):
    lines += 1
    if lines % 6 == 0:
        time.sleep(0.06)
    if lines % 3 == 0:
        subprocess.run(["sed", "-i", "$a user line %d" % lines, note], check=True)
        continue
    with open(note) as f:
        text = f.read()
    if text and not text.endswith("\n"):
        text += "\n"
    beside = note + ".editor"
    with open(beside, "w") as f:
        f.write(text + "user line %d\n" % lines)
        f.flush()
        os.fsync(f.fileno())
    os.replace(beside, note)
with open(counted, "w") as f:
    f.write(str(lines))
)";

// Another program saves the note by atomic replace and by `sed -i` in a tight loop while the agent
// writes and undoes its writes: every line the other program saved is still in the vault at the
// end (in the note, or in a copy kept beside it where two saves crossed). Runs for a few seconds;
// TOVU_WRITER_RACE_SECONDS sets how long.
TEST(AgentWriterRaceTests, AnotherProgramsSavesSurviveTheAgentsWritesAndUndos) {
    const char* secondsText = std::getenv("TOVU_WRITER_RACE_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof(secondsText) : 3;
    WriterVault vault;
    vault.write("Race.md", "# Race\n");
    const auto folder = vault.root().parent_path();
    testing::writeFile(folder / "editor.py", editor);
    const auto note = vault.root() / "Race.md";
    const auto stop = folder / "stop";
    const auto counted = folder / "counted";
    const auto running = folder / "started";
    std::thread other([&] {
        const auto result =
            testing::runCommand("python3 '" + (folder / "editor.py").string() + "' '" + note.string() + "' '" +
                                stop.string() + "' '" + counted.string() + "' '" + running.string() + "'");
        EXPECT_TRUE(result.succeeded) << result.output;
    });
    // The race starts once the other program runs: on a busy machine the interpreter's start alone
    // can take longer than the race.
    const bool otherRuns = testing::eventually([&] { return std::filesystem::exists(running); },
                                               testing::scaled(std::chrono::seconds(60)));

    auto& writer = vault.writer();
    const auto& store = writer.fileStore();
    int writes = 0, undos = 0, refused = 0;
    // The race counts only once both programs have written often enough to meet each other's
    // saves; on a busy machine under a sanitizer a few seconds may hold only one write, so the
    // run goes on past them until then, up to a minute. The other program's saves are counted by
    // its lines in the note (a lower bound: some may be in a copy beside it).
    const auto userLinesInTheNote = [&] {
        const std::string text = testing::readFile(note);
        std::size_t count = 0;
        for (auto at = text.find("user line "); at != std::string::npos; at = text.find("user line ", at + 1)) ++count;
        return count;
    };
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::duration<double>(seconds);
    const auto cap = started + testing::scaled(std::chrono::seconds(60));
    const auto racing = [&] {
        const auto now = std::chrono::steady_clock::now();
        return otherRuns && (now < deadline || ((writes <= 10 || userLinesInTheNote() <= 10) && now < cap));
    };
    for (int round = 0; racing(); ++round) {
        try {
            if (round % 3 == 0) {
                (void)writer.appendToNote("Race.md", "agent line " + std::to_string(round), std::nullopt);
            } else {
                const auto read = store.snapshot("Race.md", VaultFileStore::maximumAutomaticSnapshotBytes, false);
                (void)writer.writeFile("Race.md", read.data + "agent line " + std::to_string(round) + "\n",
                                       read.revision, std::nullopt);
            }
            ++writes;
            if (round % 2 == 1 && writer.undoLast().kind == AgentVaultWriter::UndoOutcomeKind::undone) ++undos;
        } catch (const StoreError& error) {
            ASSERT_EQ(error.code(), VaultFileStore::StoreErrorCode::fileChanged) << error.what();
            ++refused;
        }
    }
    testing::writeFile(stop, "");
    other.join();
    const int lines = std::stoi(testing::readFile(counted));

    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(vault.root())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
        std::istringstream text(testing::readFile(entry.path()));
        for (std::string line; std::getline(text, line);) found.insert(line);
    }
    int lost = 0;
    for (int line = 1; line <= lines; ++line) lost += found.contains("user line " + std::to_string(line)) ? 0 : 1;
    std::cout << seconds << " s: the other program saved " << lines << " lines; the agent made " << writes
              << " writes and " << undos << " undos, " << refused << " refused as changed; lines lost: " << lost
              << "\n";
    EXPECT_TRUE(otherRuns) << "the other program never started";
    EXPECT_GT(lines, 10);
    EXPECT_GT(writes, 10);
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace tovu
