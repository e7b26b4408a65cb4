// The share records' file under writers in two processes while the store renames the notes they
// name, which moves their records along.
#include "TovuCore/NoteStore/NoteStore.h"

#include "ShareRecordFixture.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;

class NoteStoreShareRecords : public ::testing::Test {
protected:
    NoteStoreShareRecords() : root(directory / "Vault") { fs::create_directories(root); }

    testing::TemporaryDirectory directory;
    fs::path root;
};

TEST_F(NoteStoreShareRecords, ConcurrentCyclesAndRenamesLoseNoChange) {
    constexpr int cycles = 200;
    for (int n = 0; n < 4; ++n) testing::writeFile(root / ("n" + std::to_string(n) + ".md"), "text\n");
    ShareRecords records;
    for (int n = 0; n < 4; ++n)
        records.replace(testing::shareRecord("n" + std::to_string(n) + ".md", "note" + std::to_string(n)));
    records.replace(testing::shareRecord("count.md", "0"));
    records.save(root);

    // Each cycle reads the shared count, adds one and stores it with the writer's own record. If
    // two writers started from the same list, one increment would vanish and the final count would
    // fall short.
    const auto share = [&](const std::string& who) {
        for (int i = 1; i <= cycles; ++i) {
            ShareRecords::update(root, [&](ShareRecords& list) {
                auto count = *list.record("count.md");
                count.id = std::to_string(std::stoi(count.id) + 1);
                list.replace(count);
                list.replace(testing::shareRecord(who + ".md", who + std::to_string(i)));
                return true;
            });
        }
    };
    // The fork comes before the threads start, because a child gets only the calling thread and
    // could inherit a lock that another thread held.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            share("child");
        } catch (const std::exception& error) {
            fprintf(stderr, "child: %s\n", error.what());
            std::_Exit(1);
        }
        // Leaves without running destructors or exit handlers, so the child neither removes the
        // temporary vault the parent still uses nor goes on into the test runner.
        std::_Exit(0);
    }
    std::thread first(share, "first");
    std::thread second(share, "second");
    {
        NoteStore store(root, VaultLayout());
        for (int round = 0; round < 40; ++round) {
            for (int n = 0; n < 4; ++n) {
                // Even rounds rename n0.md to m0.md, odd rounds rename it back. Round 39 is the
                // last, so the notes end under their n names, which the checks below rely on.
                const std::string from = (round % 2 ? "m" : "n") + std::to_string(n) + ".md";
                const std::string to = (round % 2 ? "n" : "m") + std::to_string(n);
                store.rename(store.noteAt(root / from), to, true, true);
            }
        }
    }
    first.join();
    second.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto loaded = ShareRecords::load(root);
    // Three writers of 200 cycles each make 600.
    EXPECT_EQ(loaded.record("count.md")->id, std::to_string(3 * cycles));
    for (const std::string who : {"child", "first", "second"}) {
        EXPECT_EQ(loaded.record(who + ".md")->id, who + std::to_string(cycles));
    }
    // The ids given at the start must have survived 40 renames per note.
    for (int n = 0; n < 4; ++n) {
        const auto found = loaded.record("n" + std::to_string(n) + ".md");
        ASSERT_TRUE(found) << n;
        EXPECT_EQ(found->id, "note" + std::to_string(n));
    }
    // Four notes, the count and three writers' records make 8; a record left behind under an m
    // name would raise it.
    EXPECT_EQ(loaded.shares.size(), 8u);
}

}  // namespace
}  // namespace tovu
