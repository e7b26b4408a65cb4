#include "TovuCore/History/NoteHistory.h"

#include <gtest/gtest.h>

#include "NoteHistoryFixture.h"
#include "TovuCore/History/HistoryFiles.h"
#include "TovuTestSupport/PeakResident.h"

namespace tovu {
namespace {

using tovu::testing::HistoryVault;

// Waits until the history's queue has run everything queued before: a listing runs on the queue.
void settle(NoteHistory& history) { history.listing("settle.md"); }

std::vector<std::string> texts(NoteHistory& history, const std::string& path) {
    std::vector<std::string> result;
    for (const HistoryEntry& entry : history.listing(path).entries) {
        result.push_back(history.text(entry));
    }
    return result;
}

std::vector<VersionCause> causes(NoteHistory& history, const std::string& path) {
    std::vector<VersionCause> result;
    for (const HistoryEntry& entry : history.listing(path).entries) {
        result.push_back(entry.cause);
    }
    return result;
}

TEST(NoteHistoryTests, TypingSavesFoldIntoOneVersionWrittenAfterAnIdlePause) {
    HistoryVault vault;
    auto history = vault.history("deva");
    for (int i = 0; i < 50; ++i) {
        history->didWrite("a.md", "draft " + std::to_string(i), VersionCause::typing);
        settle(*history);
        vault.clock().advance(2);
    }
    EXPECT_TRUE(history->listing("a.md").entries.empty());
    vault.clock().advance(120);
    EXPECT_EQ(texts(*history, "a.md"), std::vector<std::string>{"draft 49"});
    EXPECT_EQ(history->operationCounts().writes, 2);  // the names file and the one version
}

TEST(NoteHistoryTests, ContinuousTypingIsWrittenAtLeastEveryTenMinutes) {
    HistoryVault vault;
    auto history = vault.history("deva");
    for (int i = 0; i < 90; ++i) {
        history->didWrite("a.md", "text " + std::to_string(i), VersionCause::typing);
        settle(*history);
        vault.clock().advance(10);
    }
    const auto written = texts(*history, "a.md");
    ASSERT_EQ(written.size(), 1u);
    // The first tick at least 600 seconds after the first save (at 0 s) comes at 600 s.
    EXPECT_EQ(written.front(), "text 59");
}

// A long note saved again and again waits as one pending version; its text is not held in
// memory between the saves, and the version written when typing pauses, or when a collaborator's
// edit comes after it, is the last text saved, byte for byte.
TEST(NoteHistoryTests, ALongNoteSavedManyTimesIsNotHeldInMemoryWhileItsVersionWaits) {
    std::string body;
    for (int line = 0; body.size() < 4'000'000; ++line) body += "line " + std::to_string(line) + " of a long note\n";
    // Each save a little shorter than the one before, as deleting makes it.
    const auto saved = [&](int i) { return body.substr(0, body.size() - 10 * i) + "typed " + std::to_string(i); };
    const std::string last = saved(29);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "followed by a collaborator's edit" : "written after a pause");
        HistoryVault vault;
        auto history = vault.history("deva");
        history->didWrite("warm.md", "first", VersionCause::typing);
        settle(*history);
        const long before = testing::residentAnonymousKiB();
        for (int i = 0; i < 30; ++i) {
            history->didWrite("long.md", saved(i), VersionCause::typing);
            settle(*history);
            vault.clock().advance(2);
        }
        // A sanitizer keeps freed memory for a while, so there what is resident says nothing.
        const double held =
            static_cast<double>(testing::residentAnonymousKiB() - before) * 1024 / static_cast<double>(body.size());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(held, 0.25);
#else
        (void)held;
#endif
        EXPECT_TRUE(history->listing("long.md").entries.empty());
        std::vector<std::string> expected{last};
        if (replaced) {
            history->sharedEditArrived(last + " and more", "long.md", "Ana");
            history->flush("long.md");
            expected.insert(expected.begin(), last + " and more");
        } else {
            vault.clock().advance(NoteHistory::checkpointIdle + 30);
        }
        settle(*history);
        const std::vector<std::string> kept = texts(*history, "long.md");
        // Compared whole, without a printed difference of millions of bytes.
        ASSERT_EQ(kept.size(), expected.size());
        for (std::size_t index = 0; index < kept.size(); ++index) {
            EXPECT_TRUE(kept[index] == expected[index]) << "version " << index << " of " << kept[index].size()
                                                        << " bytes, " << expected[index].size() << " expected";
        }
        const std::vector<VersionCause> expectedCauses =
            replaced ? std::vector<VersionCause>{VersionCause::collaborator, VersionCause::typing}
                     : std::vector<VersionCause>{VersionCause::typing};
        EXPECT_EQ(causes(*history, "long.md"), expectedCauses);
    }
}

TEST(NoteHistoryTests, OtherCausesReplaceThePendingTypingVersion) {
    HistoryVault vault;
    auto history = vault.history("deva");
    history->didWrite("a.md", "typed", VersionCause::typing);
    history->didWrite("a.md", "assistant", VersionCause::askVault);
    history->flush();
    EXPECT_EQ(texts(*history, "a.md"), std::vector<std::string>{"assistant"});

    // Collaborators: the first person's edit is written when the second person's arrives.
    history->sharedEditArrived("from ana", "b.md", "Ana");
    history->sharedEditArrived("from ben", "b.md", "Ben");
    history->listing("b.md");
    EXPECT_EQ(texts(*history, "b.md"), std::vector<std::string>{"from ana"});
    history->flush("b.md");
    const auto entries = history->listing("b.md").entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].by, "Ben");
}

TEST(NoteHistoryTests, TextsFoundOnDiskBecomeVersions) {
    HistoryVault vault;
    auto history = vault.history("deva");
    history->willWrite("a.md", "on disk", "on disk");
    history->willWrite("a.md", "on disk", "on disk");
    EXPECT_EQ(causes(*history, "a.md"), std::vector<VersionCause>{VersionCause::found});

    // Only white space is seen but not kept, and the watcher then agrees.
    history->willWrite("w.md", "  \n\t\n", "  \n\t\n");
    history->observedOutsideChange("  \n\t\n", "w.md");
    EXPECT_TRUE(history->listing("w.md").entries.empty());

    // A differing disk text is a version before the call returns.
    history->willWrite("c.md", "changed elsewhere", "what we wrote");
    EXPECT_EQ(causes(*history, "c.md"), std::vector<VersionCause>{VersionCause::outside});

    // The watcher reporting our own save, or a shared note, keeps nothing.
    history->didWrite("d.md", "saved", VersionCause::askVault);
    history->observedOutsideChange("saved", "d.md");
    history->setSharedPaths({"s.md"});
    history->observedOutsideChange("collaborative", "s.md");
    EXPECT_EQ(history->listing("d.md").entries.size(), 1u);
    EXPECT_TRUE(history->listing("s.md").entries.empty());
}

TEST(NoteHistoryTests, RecordBeforeChangeKeepsWhatTheUserLastHad) {
    HistoryVault vault;
    auto history = vault.history("deva");
    history->didWrite("a.md", "typed text", VersionCause::typing);
    const HistoryVersionRef ref = history->recordBeforeChange("typed text", "a.md");
    EXPECT_EQ(causes(*history, "a.md"), std::vector<VersionCause>{VersionCause::typing});
    EXPECT_EQ(history->recordBeforeChange("typed text", "a.md"), ref);
    history->flush();
    EXPECT_EQ(history->listing("a.md").entries.size(), 1u);
    EXPECT_EQ(history->data(ref), "typed text");

    EXPECT_EQ(history->recordBeforeChange("never seen", "b.md").historyID.size(), 32u);
    EXPECT_EQ(causes(*history, "b.md"), std::vector<VersionCause>{VersionCause::found});
}

// A batch large enough to have its files written on the pool keeps what recording each text one
// after another keeps: pending typing with the same text is stood for, different pending typing is
// written first, a text already kept adds nothing, and a note named twice gets two versions.
TEST(NoteHistoryTests, ABatchKeepsWhatRecordingEachTextInTurnKeeps) {
    for (const std::size_t notes : {std::size_t{3}, NoteHistory::versionsWrittenOnThePool + 24}) {
        SCOPED_TRACE(notes);
        std::vector<std::string> paths, batchTexts;
        for (std::size_t index = 0; index < notes; ++index) {
            paths.push_back("n" + std::to_string(index) + ".md");
            batchTexts.push_back("agent text " + std::to_string(index));
        }
        paths.push_back(paths.front());
        batchTexts.push_back("agent text again");
        const auto prepare = [&](NoteHistory& history) {
            history.record("kept already", paths[1], VersionCause::typing);
            history.didWrite(paths[0], batchTexts[0], VersionCause::typing);
            history.didWrite(paths[2], "typed meanwhile", VersionCause::typing);
            settle(history);
        };
        batchTexts[1] = "kept already";

        HistoryVault together;
        auto batched = together.history("deva");
        prepare(*batched);
        std::vector<NoteHistory::Recording> recordings;
        for (std::size_t index = 0; index < paths.size(); ++index)
            recordings.push_back({batchTexts[index], paths[index]});
        const auto refs = batched->record(recordings, VersionCause::askVault);
        batched->flush();

        HistoryVault inTurn;
        auto single = inTurn.history("deva");
        prepare(*single);
        for (std::size_t index = 0; index < paths.size(); ++index)
            (void)single->record(batchTexts[index], paths[index], VersionCause::askVault);
        single->flush();

        ASSERT_EQ(refs.size(), paths.size());
        for (std::size_t index = 0; index + 1 < paths.size(); ++index) {
            SCOPED_TRACE(paths[index]);
            EXPECT_EQ(texts(*batched, paths[index]), texts(*single, paths[index]));
            EXPECT_EQ(causes(*batched, paths[index]), causes(*single, paths[index]));
            if (index > 0) {
                EXPECT_EQ(batched->data(refs[index]), batchTexts[index]);
            }
        }
        EXPECT_EQ(texts(*batched, paths[0]).size(), 2u) << "named twice: two versions, the pending one stood for";
        EXPECT_EQ(texts(*batched, paths[2]).size(), 2u) << "the different pending text first";
        EXPECT_EQ(batched->data(refs.back()), "agent text again");
    }
}

TEST(NoteHistoryTests, VersionsChainAndTimesOnlyMoveForward) {
    HistoryVault vault;
    auto history = vault.history("deva");
    const auto first = history->record("one", "a.md", VersionCause::askVault);
    EXPECT_EQ(history->record("one", "a.md", VersionCause::askVault), first);
    const auto second = history->record("two", "a.md", VersionCause::askVault);
    // Same millisecond, then the clock set back an hour: times still rise.
    vault.clock().setDateOffset(-3600);
    const auto third = history->record("one", "a.md", VersionCause::askVault);
    EXPECT_NE(third.versionID, first.versionID);
    const auto files = vault.files(first.historyID);
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::int64_t> times;
    for (const auto& name : files) {
        times.push_back(HistoryFileName::parse(name)->time);
    }
    EXPECT_EQ(times[1], times[0] + 1);
    EXPECT_EQ(times[2], times[1] + 1);
    const auto entries = history->listing("a.md").entries;
    ASSERT_EQ(entries.size(), 3u);
    const VersionMeta meta =
        HistoryFileFormat::looseMeta(tovu::testing::readFile(vault.root() / ".tovu/history" / entries[0].file));
    EXPECT_EQ(meta.parents, std::vector<std::string>{second.versionID});

    // An empty text is a version too.
    const auto empty = history->record("", "e.md", VersionCause::restore);
    EXPECT_EQ(history->data(empty), "");
}

TEST(NoteHistoryTests, NewNotesGetARandomIdAndAFolderNamedByIt) {
    HistoryVault vault;
    auto history = vault.history("deva");
    const auto ref = history->record("x", "folder/n.md", VersionCause::generated);
    EXPECT_TRUE(isHistoryIdentifier(ref.historyID));
    EXPECT_TRUE(
        std::filesystem::is_directory(vault.root() / ".tovu/history" / ref.historyID.substr(0, 2) / ref.historyID));
    EXPECT_NE(history->record("y", "other.md", VersionCause::generated).historyID, ref.historyID);
}

TEST(NoteHistoryTests, AReadOnlyHistoryFolderFailsRecordAndKeepsTheState) {
    HistoryVault vault;
    auto history = vault.history("deva");
    const auto ref = history->record("one", "a.md", VersionCause::askVault);
    // A file where the note's folder should be makes every write fail (root ignores permissions).
    const auto folder = vault.root() / ".tovu/history" / ref.historyID.substr(0, 2) / ref.historyID;
    std::filesystem::rename(folder, folder.string() + ".away");
    tovu::testing::writeFile(folder, "not a folder");
    EXPECT_THROW(history->record("two", "a.md", VersionCause::askVault), std::exception);
    std::filesystem::remove(folder);
    std::filesystem::rename(folder.string() + ".away", folder);
    EXPECT_EQ(history->record("one", "a.md", VersionCause::askVault), ref);
}

}  // namespace
}  // namespace tovu
