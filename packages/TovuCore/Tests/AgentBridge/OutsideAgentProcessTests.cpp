/*
 * Checks how OutsideAgentProcess manages its base folder: numbered history slots, each held by one
 * claim at a time, and journal folders named after the process that runs. The tests work in
 * temporary folders and fork real processes where another one matters, so locks, kills and refused
 * signals come from the kernel itself. The clean-up tests fill run folders through AgentJournal,
 * whose prepare() leaves a change open until markCommitted() closes it. A run folder may go only
 * when no such open change is left in it and, in the general sweep, when its process has ended.
 */
#include "TovuCore/AgentBridge/OutsideAgentProcess.h"

#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Uses lstat so that a symbolic link is reported as itself, not as its target. The mask keeps the
// permission bits along with set-id and sticky bits, and drops the file type.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The pid of a child that has exited and been reaped: no process has it (until it is reused).
pid_t endedProcess() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    // The wait matters: until it is reaped, an ended child still has an entry in the process
    // table, and a signal sent to its pid would succeed.
    return child;
}

TEST(OutsideAgentProcessTest, StandardFolderIsInTheDataHomeAndMadeOnlyWhenUsed) {
    TemporaryDirectory home;
    // XDG_DATA_HOME is given no value, so the expected path has to come from HOME alone.
    testing::ScopedEnvironment environment({{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}});
    OutsideAgentProcess standard = OutsideAgentProcess::standard();
    EXPECT_EQ(standard.baseURL(), home / ".local/share/app.tovu.mac/agents");
    EXPECT_FALSE(fs::exists(home / ".local"));
    // The path is normalised: "." and "b/.." fall away, and so does the trailing slash.
    EXPECT_EQ(OutsideAgentProcess(home / "a/./b/../c/").baseURL(), home / "a/c");
}

TEST(OutsideAgentProcessTest, SlotsInOneProcessTakeTheLowestFreeNumber) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder / "agents");
    auto first = state.claimHistorySlot(8);
    // Two claims in one process must not share a slot. POSIX record locks alone belong to the
    // process and would not keep these two apart.
    auto second = state.claimHistorySlot(8);
    EXPECT_EQ(first->directory(), folder / "agents/history/slot-0");
    EXPECT_EQ(second->directory(), folder / "agents/history/slot-1");
    // Letting go of the handle frees slot 0 while slot 1 is still held, so the next claim has to
    // go back to 0 rather than on to 2.
    first.reset();
    auto again = state.claimHistorySlot(8);
    EXPECT_EQ(again->directory(), folder / "agents/history/slot-0");

    for (const char* made : {"agents", "agents/history", "agents/history/slot-0", "agents/history/slot-1"}) {
        EXPECT_EQ(modeOf(folder / made), 0700u) << made;
    }
    EXPECT_EQ(modeOf(folder / "agents/history/slot-0/slot.lock"), 0600u);
    // The lock's descriptor is not handed to programs the helper starts.
    EXPECT_TRUE(::fcntl(again->descriptor(), F_GETFD) & FD_CLOEXEC);

    // Two held of a limit of two: no slot, the file-locking error.
    try {
        // Slots 0 and 1 are held by `again` and `second`, and a limit of two allows no slot-2.
        state.claimHistorySlot(2);
        FAIL() << "a third claim within two slots succeeded";
    } catch (const OutsideAgentProcess::SlotsTakenError& error) {
        EXPECT_EQ(error.code(), 255);
    }
}

TEST(OutsideAgentProcessTest, LimitZeroFailsAndMakesNoFolder) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder / "agents");
    // The limit is dealt with before the disk is touched, so even the base folder does not appear.
    EXPECT_THROW(state.claimHistorySlot(0), OutsideAgentProcess::SlotsTakenError);
    EXPECT_FALSE(fs::exists(folder / "agents"));
}

TEST(OutsideAgentProcessTest, SlotFolderThatCannotBeMadeFailsWithItsError) {
    TemporaryDirectory folder;
    testing::writeFile(folder / "agents", "a file where the folder goes");
    OutsideAgentProcess state(folder / "agents");
    // A folder that cannot be made must not be reported as slots being taken, since waiting for a
    // free slot would not help.
    EXPECT_THROW(state.claimHistorySlot(4), platform::FileError);
}

TEST(OutsideAgentProcessTest, SlotOfAKilledProcessIsTakenAgain) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder / "agents");
    std::vector<pid_t> holders;
    // Each child claims a slot, reports its number through the pipe and then sleeps with the lock
    // held, so the first gets slot 0 and the second slot 1.
    for (int expected = 0; expected < 2; ++expected) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        if (child == 0) {
            auto slot = state.claimHistorySlot(8);
            // The last character of "slot-0" is the whole number, because a limit of 8 keeps slot
            // numbers to one digit.
            char number = slot->directory().filename().string().back();
            (void)!::write(ready[1], &number, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char number = 0;
        // Waits until the child holds its slot; without this the next claim could come first and
        // take the same number. The parent has closed its own writing end, so a child that dies
        // early gives end of file here instead of a read that never returns.
        ASSERT_EQ(::read(ready[0], &number, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(number, char('0' + expected));
        holders.push_back(child);
    }
    auto whileBothHeld = state.claimHistorySlot(8);
    EXPECT_EQ(whileBothHeld->directory().filename(), "slot-2");
    whileBothHeld.reset();

    ::kill(holders[0], SIGKILL);
    ::waitpid(holders[0], nullptr, 0);
    // SIGKILL gives the holder no chance to clean up, so the slot is free only because the kernel
    // drops the locks of an ended process. The wait above makes sure that has happened.
    auto freed = state.claimHistorySlot(8);
    EXPECT_EQ(freed->directory().filename(), "slot-0");
    ::kill(holders[1], SIGKILL);
    ::waitpid(holders[1], nullptr, 0);
}

TEST(OutsideAgentProcessTest, JournalFolderNamesARunAndMakesNothing) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder.path());
    fs::path first = state.journalDirectory(4242);
    fs::path second = state.journalDirectory(4242);
    // The pid alone does not name a run: two calls with the same pid have to give different
    // folders.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), folder / "journal");
    std::string name = first.filename().string();
    // Five characters for "4242-" and 36 for a UUID in its usual text form, whose letters have to
    // be capitals.
    ASSERT_EQ(name.size(), 5u + 36u);
    EXPECT_TRUE(name.starts_with("4242-"));
    for (char c : name.substr(5)) {
        EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "journal"));
}

AgentJournal::Change edit(const std::string& path) {
    AgentJournal::Change change;
    change.operation = AgentAction::Operation::edit;
    change.relativePath = path;
    change.resultingContent = "after";
    change.performedAt = Date::now();
    return change;
}

// What a run folder holds, less the lock files that a look at its journals leaves.
std::map<std::string, std::string> contentOf(const fs::path& run) {
    std::map<std::string, std::string> listing = testing::digestListing(run);
    std::erase_if(listing, [](const auto& entry) { return entry.first.ends_with("journal.lock"); });
    return listing;
}

TEST(OutsideAgentProcessTest, CleanUpRemovesEndedRunsWithoutAPreparedChange) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder / "agents");
    const fs::path journals = folder / "agents/journal";
    const std::string ended = std::to_string(endedProcess());
    const std::string live = std::to_string(::getpid());
    TemporaryDirectory outside;
    testing::writeFile(outside / "keep.md", "not the run's");

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool kept;
    };
    // A folder goes when its name gives an ended pid and its journals hold no open change. A
    // leading hyphen is skipped, not read as a minus sign. Names without a pid, or with one too
    // large for pid_t such as 99999999999, are kept, and so is a journal that cannot be read,
    // since it cannot show that nothing is open.
    const Case cases[] = {
        {ended + "-empty", [](const fs::path& run) { fs::create_directories(run); }, false},
        {ended + "-vault-without-journal", [](const fs::path& run) { fs::create_directories(run / "V1"); }, false},
        {ended + "-committed",
         [](const fs::path& run) { AgentJournal(run / "V1").record(edit("a.md"), std::string("before")); }, false},
        {"-" + ended + "-leading-hyphen", [](const fs::path& run) { fs::create_directories(run / "V1"); }, false},
        {ended + "-plain-file", [](const fs::path& run) { testing::writeFile(run, "x"); }, false},
        {ended + "-link-out",
         [&](const fs::path& run) {
             fs::create_directories(run);
             // The vault folder is a link to a folder outside the run. Clean-up has to remove the
             // link and leave its target alone, which the check of keep.md proves later.
             fs::create_directory_symlink(outside.path(), run / "V1");
         },
         false},
        {ended + "-prepared",
         [](const fs::path& run) {
             // V1 has no journal and could go on its own, but the open change in V2 has to keep
             // the whole run, V1 included.
             fs::create_directories(run / "V1");
             AgentJournal(run / "V2").prepare(edit("b.md"), std::string("before"));
         },
         true},
        {ended + "-journal-not-a-file",
         [](const fs::path& run) { fs::create_directories(run / "V1" / AgentJournal::fileName); }, true},
        {ended + "-journal-undecodable",
         [](const fs::path& run) { testing::writeFile(run / "V1" / AgentJournal::fileName, "{ not json"); }, true},
        {live + "-running", [](const fs::path& run) { fs::create_directories(run / "V1"); }, true},
        {"notes", [](const fs::path& run) { fs::create_directories(run); }, true},
        {"99999999999-too-large", [](const fs::path& run) { fs::create_directories(run); }, true},
    };
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const Case& c : cases) {
        c.make(journals / c.name);
        if (c.kept && fs::is_directory(journals / c.name)) {
            before[c.name] = contentOf(journals / c.name);
        }
    }

    std::set<pid_t> asked;
    // The callback notes each pid it is asked about and then gives the real answer, so the test
    // also learns which names were taken for pids.
    state.removeFinishedJournalsOfEndedRuns([&](pid_t pid) {
        asked.insert(pid);
        return OutsideAgentProcess::isRunning(pid);
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        // symlink_status does not follow links, so a link left behind would still count as
        // present. With the error argument, a removed path gives not_found instead of an
        // exception.
        EXPECT_EQ(fs::symlink_status(journals / c.name, error).type() != fs::file_type::not_found, c.kept);
        if (before.count(c.name) && c.name != ended + "-journal-undecodable") {
            // Kept whole: no vault folder of it removed, nothing in it changed.
            EXPECT_EQ(contentOf(journals / c.name), before[c.name]);
        }
    }
    EXPECT_EQ(testing::readFile(outside / "keep.md"), "not the run's");
    // Only the two real pids were asked about: neither "notes" nor the number that is too large
    // reached the callback, and no negative pid did.
    EXPECT_EQ(asked, (std::set<pid_t>{std::stoi(ended), ::getpid()}));
}

TEST(OutsideAgentProcessTest, CleanUpOfOneRunAndOfAMissingJournalFolder) {
    TemporaryDirectory folder;
    OutsideAgentProcess state(folder.path());
    int calls = 0;
    // The callback would call every run ended, but there is no journal folder yet, so it must not
    // be called and nothing may be thrown.
    state.removeFinishedJournalsOfEndedRuns([&](pid_t) { return ++calls, false; });
    EXPECT_EQ(calls, 0);

    const fs::path run = state.journalDirectory(::getpid());
    AgentJournal journal(run / "V1");
    AgentAction prepared = journal.prepare(edit("a.md"), std::string("before"));
    // This call does not ask whether the process is running: the folder carries the test's own
    // live pid, and only the open change protects it. Once that change is committed, the same call
    // removes the folder.
    state.removeJournalIfFinished(run);
    EXPECT_TRUE(fs::exists(run));
    journal.markCommitted(prepared.id);
    state.removeJournalIfFinished(run);
    EXPECT_FALSE(fs::exists(run));
    state.removeJournalIfFinished(run);  // already gone: nothing to report
}

TEST(OutsideAgentProcessTest, LivenessCountsAnotherUsersProcessAsRunning) {
    EXPECT_TRUE(OutsideAgentProcess::isRunning(::getpid()));
    EXPECT_FALSE(OutsideAgentProcess::isRunning(endedProcess()));
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become another user";
    }
    // A process of another user asks about ours: the kernel refuses the signal with EPERM.
    pid_t parent = ::getpid();
    // The user is changed in a child because the test program could not become root again
    // afterwards. The parent's pid is read before the fork, as getpid() in the child would give
    // the child's own.
    pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first; after giving up root the process would no longer be allowed
        // to change it.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(3);
        }
        // Makes sure the signal really is refused with EPERM before isRunning() is tried. The exit
        // codes tell the cases apart: 3 for a failed change of user, 2 for no refusal, 1 for a
        // wrong answer.
        if (::kill(parent, 0) == 0 || errno != EPERM) {
            ::_exit(2);
        }
        ::_exit(OutsideAgentProcess::isRunning(parent) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code means something only if the child ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tovu
