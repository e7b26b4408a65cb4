/*
 * Starts a probe program that rewrites one recording round after round, kills it with SIGKILL
 * after a random number of rounds, and checks that the vault left on disk holds only whole files
 * of one round or the other. runAndKill times the kill by the lines the probe prints; checkVault
 * then renders what either round would have written and compares. Each run has its own vault, and
 * the test ends at the first failure.
 */
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <regex>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// The two texts differ, so a transcript that is cut short or mixed from both rounds equals neither
// and fails in checkVault.
const std::string transcripts[] = {"First take of the words.", "Second take, a little longer than the first."};

// Starts the probe on the vault, reads `rounds` finished rounds (0: only its start) and kills it.
void runAndKill(const fs::path& vault, long rounds) {
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execl(TOVU_RECORDING_STORE_PROBE, TOVU_RECORDING_STORE_PROBE, vault.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    // The parent has given up its copy of the write end, so if the child exits early fgets meets
    // end of file instead of blocking for ever.
    FILE* lines = ::fdopen(output[0], "r");
    char line[64];
    // Reads one line more than `rounds`: 0 waits for the start line alone, 12 for thirteen lines.
    for (long read = 0; read <= rounds && std::fgets(line, sizeof line, lines) != nullptr; ++read) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Closed only after the child is reaped, so that a write to a broken pipe cannot end it before
    // SIGKILL does.
    std::fclose(lines);
    // A probe that could not be started exits with 127 and one that finished exits by itself; both
    // fail here, as neither was killed while writing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

std::vector<std::string> visibleEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with('.')) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a killed writer may leave: the record of one of the two rounds, the rendering of it or of
// the round before, the note of one of them, whole log lines and no stray file in sight.
void checkVault(const fs::path& vault) {
    const fs::path folder = vault / "Recordings/2025-03-14T09-26-53.589Z";
    const auto record = decodeVoiceMemo(readFile(folder / "transcript.json"));
    ASSERT_TRUE(record) << readFile(folder / "transcript.json");
    ASSERT_TRUE(record->transcript == transcripts[0] || record->transcript == transcripts[1]) << *record->transcript;
    ASSERT_TRUE(record->notePath);
    std::vector<std::string> markdowns, notes;
    // Only the transcript is swapped in the record just read, so the markdown and the note may
    // each belong to either round, whichever the record holds.
    for (const std::string& transcript : transcripts) {
        VoiceMemo memo = *record;
        memo.transcript = transcript;
        markdowns.push_back(MemoMarkdownRenderer::render(memo));
        notes.push_back(MemoMarkdownRenderer::renderEditableNote(memo, "Recordings/2025-03-14T09-26-53.589Z"));
    }
    const std::string markdown = readFile(folder / "transcript.md");
    EXPECT_TRUE(markdown == markdowns[0] || markdown == markdowns[1]) << markdown;
    const std::string note = readFile(vault / *record->notePath);
    EXPECT_TRUE(note == notes[0] || note == notes[1]) << note;

    if (fs::exists(folder / "transcribe.log")) {
        const std::string log = readFile(folder / "transcribe.log");
        EXPECT_TRUE(log.empty() || log.ends_with('\n'));
        static const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ round \d+)");
        std::size_t start = 0;
        // Checks each piece before a line break: for "a\nb\n" it matches "a", then "b", and the
        // search from the end of the text stops the loop.
        for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
            EXPECT_TRUE(std::regex_match(log.substr(start, end - start), line)) << log.substr(start, end - start);
        }
    }
    const std::vector<std::string> inFolder = visibleEntries(folder);
    for (const auto& name : inFolder) {
        EXPECT_TRUE(name == "transcript.json" || name == "transcript.md" || name == "transcribe.log") << name;
    }
    EXPECT_EQ(visibleEntries(vault / "Recordings"),
              (std::vector<std::string>{"2025-03-14T09-26-53.589Z", "dictation"}));
    for (const auto& name : visibleEntries(vault)) {
        // The first path component is the note's top folder, or the note itself when it lies
        // directly in the vault.
        EXPECT_TRUE(name == "Recordings" || name == fs::path(*record->notePath).begin()->string()) << name;
    }
}

TEST(VaultStoreCrash, AWriterKilledAnywhereLeavesTheOldOrTheNewSession) {
    const char* runsText = std::getenv("TOVU_RECORDING_CRASH_RUNS");
    const int runs = runsText != nullptr ? std::atoi(runsText) : 200;
    const auto seed = std::random_device{}();
    std::cout << "crash seed " << seed << ", " << runs << " runs\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> pick(0, 12);
    for (int run = 0; run < runs; ++run) {
        testing::TemporaryDirectory vault;
        runAndKill(vault.path(), pick(random));
        // A failed ASSERT returns only from the helper it stands in, so the loop has to look for
        // the failure itself.
        if (::testing::Test::HasFatalFailure()) return;
        checkVault(vault.path());
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace tovu
