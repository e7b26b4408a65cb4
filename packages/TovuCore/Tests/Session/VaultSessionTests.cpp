/*
 * Exercises a vault session against real folders on disk: how openings share or refuse it, what it
 * hands out, and what is left once it is closed. A test writes plain files into a vault folder,
 * opens a session on it, works through the stores that session hands out, then checks the files,
 * the search index and the history listing. Histories are flushed before their versions are
 * counted. State outside a single session also matters here: the capture switch, the count of
 * histories made and the service log are shared by the whole process, so tests restore, offset or
 * clear them. The last two tests plant temporaries, or have a killed child process leave them,
 * before a session is opened.
 */
#include "TovuCore/Session/VaultSession.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchQuery.h"
#include "TovuCore/Session/VaultServiceKey.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Every file this process holds open, by the path its descriptor names.
std::vector<std::string> openFiles() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::array<char, PATH_MAX> target{};
        // readlink writes no terminating zero, so the string is built from the returned length.
        // Results of zero or less are skipped, as when a descriptor is gone by the time its link
        // is read.
        const ssize_t length = ::readlink(entry.path().c_str(), target.data(), target.size() - 1);
        if (length > 0) paths.emplace_back(target.data(), static_cast<std::size_t>(length));
    }
    return paths;
}

// The slash added to the prefix keeps siblings apart: for /t/First, /t/First/a.md matches but
// /t/FirstOther/a.md does not. The folder itself is matched separately, since a descriptor open on
// the directory has no trailing slash.
std::vector<std::string> openFilesBelow(const fs::path& folder) {
    std::vector<std::string> below;
    for (const auto& path : openFiles()) {
        if (path.starts_with(folder.native() + "/") || path == folder.native()) below.push_back(path);
    }
    return below;
}

// GoogleTest builds a new fixture for each test, so both directories start empty. Sessions held in
// local variables go out of scope before the fixture's directories do.
class VaultSessionTest : public ::testing::Test {
protected:
    // Builds an equal value at each call, which lets repeated openings in a test get the same
    // session back. An opening with different options is refused while the vault is open.
    VaultSession::Options options() const { return {.applicationSupport = support.path()}; }

    // Holds the vault folders, while support takes what the session keeps outside the vault.
    TemporaryDirectory parent;
    TemporaryDirectory support;
};

TEST_F(VaultSessionTest, OneSessionPerVaultUntilItCloses) {
    fs::create_directories(parent / "v");
    fs::create_directories(parent / "w");
    // The counter covers the whole process and earlier tests may have raised it, so the test
    // compares against this starting value.
    const std::int64_t histories = NoteHistory::instancesMade();
    const auto session = VaultSession::open(parent / "v", options());
    // Joining an empty component adds a trailing slash, and the next line takes a detour through
    // dots. Both spellings name the same folder, so the lookup must not depend on how the path is
    // written.
    EXPECT_EQ(VaultSession::open(parent.path() / "v" / "", options()), session);
    EXPECT_EQ(VaultSession::open(parent.path() / "v" / "." / ".." / "v", options()), session);
    EXPECT_EQ(session->rootURL(), parent.path() / "v");
    // Checked after three openings of one vault and before the second vault is opened, so exactly
    // one new history is expected.
    EXPECT_EQ(NoteHistory::instancesMade(), histories + 1) << "one history for the vault";
    // Under the test runner, history's local state lies in the temporary folder.
    EXPECT_NE(session->history()->localURL().string().find("Tovu-Test-History"), std::string::npos);

    const auto other = VaultSession::open(parent / "w", options());
    EXPECT_NE(other, session);
    EXPECT_NE(other->history(), session->history());
    EXPECT_NE(other->notes(), session->notes());

    session->close();
    EXPECT_TRUE(session->isClosed());
    EXPECT_THROW(session->notes(), std::logic_error);
    // The closed session is still held here, so the new one cannot get its address, and comparing
    // the pointers proves that it is another object.
    const auto reopened = VaultSession::open(parent / "v", options());
    EXPECT_NE(reopened, session);
    EXPECT_FALSE(reopened->isClosed());
}

TEST_F(VaultSessionTest, RecordingsLiveInTheSessionAndWriteThroughItsNoteStore) {
    fs::create_directories(parent / "v");
    const auto session = VaultSession::open(parent / "v", options());
    // Held in a variable of its own so that it outlives the close further down.
    const auto recordings = session->recordings();
    EXPECT_EQ(recordings->rootURL(), session->rootURL());
    EXPECT_EQ(VaultSession::open(parent / "v", options())->recordings(), recordings);
    const auto meeting = recordings->beginMemo(VoiceMemo::Kind::meeting, Date::fromUnix(1741944413),
                                               *platform::Uuid::parse("00000000-0000-4000-8000-000000000001"), "");
    // Fatal on failure, because the next line dereferences the optional path.
    ASSERT_TRUE(meeting.memo.notePath);
    // Looking the note up through the session's own note store shows that the recording store
    // wrote into the same vault.
    EXPECT_TRUE(session->notes()->noteAtRelativePath(*meeting.memo.notePath));
    session->close();
    EXPECT_THROW(session->recordings(), std::logic_error);
    // A recording store held past the close still works, through the note store it holds.
    EXPECT_TRUE(recordings->memoSession(meeting.memo.id));
}

TEST_F(VaultSessionTest, TheStoreKeepsVersionsOnlyWhileCaptureIsOn) {
    const fs::path root = parent / "Vault";
    writeFile(root / "a.md", "one\n");
    const auto session = VaultSession::open(root, options());
    auto& store = *session->notes();
    const NoteFile note = store.noteAt(root / "a.md");

    // A static switch for the whole process, turned on again straight after the write so that
    // later writes and tests are recorded.
    NoteHistory::setCaptureEnabled(false);
    store.write("two\n", note, VersionCause::typing);
    NoteHistory::setCaptureEnabled(true);
    // Flushing with capture on again shows that the earlier write was not queued: a version merely
    // held back would appear in the listing now.
    session->history()->flush();
    EXPECT_TRUE(session->history()->listing("a.md").entries.empty());

    store.write("three\n", note, VersionCause::typing);
    session->history()->flush();
    // "two" was written unrecorded, so this write first keeps "two" as the text before and then
    // "three", which makes 2 entries.
    EXPECT_EQ(session->history()->listing("a.md").entries.size(), 2u) << "the text before and the new text";
}

// Two vaults worked in side by side share nothing, and once closed hold no file of theirs open.
TEST_F(VaultSessionTest, TwoVaultsShareNothingAndCloseEveryFile) {
    const std::array<fs::path, 2> roots{parent / "First", parent / "Second"};
    for (const auto& root : roots) {
        // Both vaults use the same file names, with the folder's name as content, so a lookup or
        // search that crossed over would have something to find.
        writeFile(root / "Attachments" / "photo.png", root.filename().native());
        writeFile(root / "Note.md", "about " + root.filename().native() + "\n");
    }
    std::vector<std::shared_ptr<VaultSession>> sessions;
    for (const auto& root : roots) sessions.push_back(VaultSession::open(root, options()));

    for (std::size_t i = 0; i < roots.size(); ++i) {
        auto& session = *sessions[i];
        const fs::path& root = roots[i];
        const auto store = session.notes();
        const NoteFile note = store->noteAt(root / "Note.md");
        // The store tells the session's indexer: no index call here.
        store->write("about " + root.filename().native() + ", edited\n", note, VersionCause::typing);
        EXPECT_EQ(session.attachmentIndex()->path("photo.png"), "Attachments/photo.png");
        session.startWatching();
        EXPECT_TRUE(session.isWatching());
        // Loads, changes the name and saves through the session; the next loop reads the layout
        // back from disk without it.
        VaultLayout layout = session.layouts()->load();
        layout.name = root.filename().native();
        session.layouts()->save(layout);
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Runs in a second loop, after both vaults were edited. Both notes now contain "edited",
        // so a shared index would give 2 hits rather than 1.
        const auto hits = sessions[i]->indexer()->search(SearchQuery::parse("edited"), 10);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].relativePath, "Note.md");
        sessions[i]->history()->flush();
        // The two versions are the text the test put on disk and the edited text.
        EXPECT_EQ(sessions[i]->history()->listing("Note.md").entries.size(), 2u);
        EXPECT_EQ(VaultLayout::load(roots[i]).name, roots[i].filename().native());
    }
    EXPECT_NE(sessions[0]->searchIndex()->url(), sessions[1]->searchIndex()->url());
    // The index folders are noted while the sessions are open, to be looked at again after the
    // close.
    const std::array<fs::path, 2> indexFolders{sessions[0]->searchIndex()->url().parent_path(),
                                               sessions[1]->searchIndex()->url().parent_path()};
    // Proves that the probe can see an open index file. Without it, the empty results expected
    // after closing could mean that the probe finds nothing at all.
    EXPECT_FALSE(openFilesBelow(indexFolders[0]).empty()) << "the open index shows in the descriptor table";

    // The vector keeps its pointers to the sessions, so the files must be let go by close itself
    // and not by destruction.
    for (auto& session : sessions) session->close();
    // Compares with an empty list instead of asking for emptiness, so a failure prints the paths
    // still open.
    for (const auto& root : roots) EXPECT_EQ(openFilesBelow(root), std::vector<std::string>{}) << root;
    for (const auto& folder : indexFolders) EXPECT_EQ(openFilesBelow(folder), std::vector<std::string>{}) << folder;
}

// A keyed service of a feature above the session, recording what happens to it.
struct Recorded {
    // The constructor logs through this->name because the parameter of the same name has already
    // been moved from.
    Recorded(std::string name, std::vector<std::string>& log, std::shared_ptr<Recorded> uses = nullptr)
        : name(std::move(name)), log(log), uses(std::move(uses)) {
        log.push_back("make " + this->name);
    }
    ~Recorded() { log.push_back("destroy " + name); }
    std::string name;
    // A reference, so the log must outlive the object: the destructor still appends to it.
    std::vector<std::string>& log;
    // Keeps the lower service alive for as long as the upper one holds it.
    std::shared_ptr<Recorded> uses;
};

// One log shared by both services, made on first call. It is not emptied between sessions, so the
// test clears it before opening its own.
std::vector<std::string>& serviceLog() {
    static std::vector<std::string> log;
    return log;
}

const VaultServiceKey<Recorded> lowerService{
    .name = "lower",
    .make = [](VaultSession&) { return std::make_shared<Recorded>("lower", serviceLog()); },
    .release = [](Recorded& service) { service.log.push_back("release lower"); },
};
// Made over the lower service, which it asks the session for while it is made.
const VaultServiceKey<Recorded> upperService{
    .name = "upper",
    .make =
        [](VaultSession& session) {
            // The lower service is asked for as an argument, so it is made before the upper
            // constructor runs. That gives "make lower" before "make upper".
            return std::make_shared<Recorded>("upper", serviceLog(), session.service(lowerService));
        },
    .release =
        [](Recorded& service) {
            service.log.push_back("release upper");
            // Lets go of the lower service during the release phase. It is not destroyed yet, as
            // "release lower" still follows in the log: the session holds it too.
            service.uses.reset();
        },
};

TEST_F(VaultSessionTest, KeyedServicesAreMadeOnFirstUseAndCloseInReverseInTwoPhases) {
    fs::create_directories(parent / "v");
    serviceLog().clear();
    const auto session = VaultSession::open(parent / "v", options());
    EXPECT_TRUE(serviceLog().empty()) << "nothing is made before it is asked for";
    // Asking for the upper service alone brings both into being, since making it asks the session
    // for the lower one from within.
    auto upper = session->service(upperService);
    EXPECT_EQ(session->service(upperService), upper);
    EXPECT_EQ(session->service(lowerService), upper->uses);
    // Read after the repeated requests, so the two entries also show that those made nothing new.
    EXPECT_EQ(serviceLog(), (std::vector<std::string>{"make lower", "make upper"}));
    // Weak pointers watch for destruction without delaying it. The test's own strong pointer is
    // dropped below, or the upper service would survive the close and "destroy upper" would be
    // missing from the log.
    const std::weak_ptr<Recorded> upperLeft = upper;
    const std::weak_ptr<Recorded> lowerLeft = upper->uses;
    upper.reset();

    session->close();
    // The upper service, made last, is released first. Both releases come before either
    // destruction, so a service being released still finds the others alive.
    EXPECT_EQ(serviceLog(), (std::vector<std::string>{"make lower", "make upper", "release upper", "release lower",
                                                      "destroy upper", "destroy lower"}));
    EXPECT_TRUE(upperLeft.expired());
    EXPECT_TRUE(lowerLeft.expired());
    EXPECT_THROW(session->service(lowerService), std::logic_error);

    // A new session of the vault makes its own.
    const auto reopened = VaultSession::open(parent / "v", options());
    EXPECT_NE(reopened->service(lowerService), nullptr);
    reopened->close();
}

// The store tells the session's index of each change it makes, and nobody else has to.
TEST_F(VaultSessionTest, TheIndexFollowsWhatTheStoreDoes) {
    const fs::path root = parent / "Vault";
    writeFile(root / "Old.md", "untouched\n");
    const auto session = VaultSession::open(root, options());
    const auto store = session->notes();
    // Asks the session's indexer afresh at each call and sorts the paths, so the comparisons do
    // not depend on the order of the hits.
    const auto found = [&](const std::string& words) {
        std::vector<std::string> paths;
        for (const auto& hit : session->indexer()->search(SearchQuery::parse(words), 10))
            paths.push_back(hit.relativePath);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const NoteFile made = store->create("Plans", "alpha beta", "");
    EXPECT_EQ(found("alpha"), std::vector<std::string>{"Plans.md"});
    // The guarded write, as the editor saves.
    EXPECT_EQ(store->write("gamma\n", made, readFile(made.url), VersionCause::typing).kind,
              WriteOutcome::Kind::written);
    EXPECT_EQ(found("gamma"), std::vector<std::string>{"Plans.md"});
    // The old word no longer matches: the write replaced what the index held for this note instead
    // of adding to it.
    EXPECT_TRUE(found("alpha").empty());

    // Each step works on the note the step before returned, because the path changes. Expecting
    // exactly one path after each also shows that the old path left the index.
    const NoteFile renamed = store->rename(made, "Goals", true, false);
    EXPECT_EQ(found("gamma"), std::vector<std::string>{"Goals.md"});
    store->createFolder("Archive", "");
    const NoteFile moved = store->relocate(renamed, "Archive");
    EXPECT_EQ(found("gamma"), std::vector<std::string>{"Archive/Goals.md"});
    store->renameFolder("Archive", "Kept");
    EXPECT_EQ(found("gamma"), std::vector<std::string>{"Kept/Goals.md"});
    // Renaming the folder gave back no note here, so the note is looked up again at its new path.
    store->deleteNote(store->noteAt(root / "Kept" / "Goals.md"));
    EXPECT_TRUE(found("gamma").empty());
    // A note no one saved comes from the reconcile the open started.
    EXPECT_EQ(session->waitForIndex(std::chrono::seconds(60)).state, SearchIndexProgress::State::current);
    EXPECT_EQ(found("untouched"), std::vector<std::string>{"Old.md"});
    // Asked once more after the reconcile, which must not bring the deleted note back.
    EXPECT_TRUE(found("gamma").empty());
    session->close();
}

TEST_F(VaultSessionTest, AReadOnlySessionWritesNoIndexAndRecordsHistoryAsItsOwnDevice) {
    const fs::path root = parent / "Vault";
    writeFile(root / "Note.md", "first\n");
    {
        // A writable session runs first so that there is an index to read. It is closed before the
        // read-only opening, which would otherwise be refused as a conflict.
        const auto writer = VaultSession::open(root, options());
        writer->notes()->write("first words\n", writer->notes()->noteAt(root / "Note.md"), VersionCause::typing);
        writer->close();
    }
    TemporaryDirectory device;
    auto readOnly = options();
    readOnly.readOnly = VaultSession::Options::ReadOnly{.historyFolder = device.path()};
    const auto session = VaultSession::open(root, readOnly);
    EXPECT_TRUE(session->isReadOnly());
    EXPECT_EQ(session->history()->localURL(), device.path());
    // On a read-only session this call leaves watching off and does not throw.
    session->startWatching();
    EXPECT_FALSE(session->isWatching());
    // Answered from what the writer left: its text "first words" is the one match.
    ASSERT_EQ(session->indexer()->search(SearchQuery::parse("words"), 10).size(), 1u);

    // Read-only does not stop note writes: the file changes on disk. The index stays as it was, so
    // "words" still matches although the text is gone, and "other" finds nothing.
    session->notes()->write("other text\n", session->notes()->noteAt(root / "Note.md"), VersionCause::typing);
    EXPECT_EQ(readFile(root / "Note.md"), "other text\n");
    EXPECT_EQ(session->indexer()->search(SearchQuery::parse("words"), 10).size(), 1u) << "the index is not written";
    EXPECT_TRUE(session->indexer()->search(SearchQuery::parse("other"), 10).empty());
    session->close();
}

// A vault this process has open is given again only to an opening that asks for it the same way;
// one that asks for it read-only against writable, or with another history, is refused by name.
TEST_F(VaultSessionTest, ASecondOpeningThatAsksForAnotherWayIsRefused) {
    const fs::path root = parent / "Vault";
    fs::create_directories(root);
    TemporaryDirectory device;
    TemporaryDirectory other;
    // Returns a changed copy of the default options, so the ways below differ only in what each
    // change sets.
    const auto with = [&](auto change) {
        auto made = options();
        change(made);
        return made;
    };
    using Options = VaultSession::Options;
    // The writable one first: a read-only session needs the index it made.
    const std::vector<std::pair<std::string, Options>> ways = {
        {"writable", options()},
        {"read-only", with([&](Options& o) { o.readOnly = Options::ReadOnly{device.path()}; })},
        {"read-only, another device", with([&](Options& o) { o.readOnly = Options::ReadOnly{other.path()}; })},
        {"a history of its own",
         with([&](Options& o) { o.separateHistory = Options::SeparateHistory{device.path()}; })},
        {"a history only read", with([&](Options& o) { o.separateHistory = Options::SeparateHistory{}; })},
    };
    // Each of the 5 ways takes a turn as the open one and is tried against the other 4, which
    // makes 20 refusals in both directions.
    for (const auto& [name, first] : ways) {
        SCOPED_TRACE(name);
        const auto session = VaultSession::open(root, first);
        EXPECT_EQ(VaultSession::open(root, first), session);
        for (const auto& [otherName, second] : ways) {
            if (otherName == name) continue;
            SCOPED_TRACE(otherName);
            try {
                (void)VaultSession::open(root, second);
                // Reached only when the opening did not throw. The failure is not fatal, so the
                // remaining pairs are still tried.
                ADD_FAILURE() << "a second way was given the open session";
            } catch (const VaultSession::OptionsConflict& refused) {
                // The exception carries the vault's path, and its message must contain it too.
                EXPECT_EQ(refused.vault(), root);
                EXPECT_NE(std::string(refused.what()).find(root.string()), std::string::npos) << refused.what();
            }
        }
        // Without this close the next way would meet the session of this one and be refused
        // itself.
        session->close();
    }
}

// A program beside the one that keeps the vault records versions as a device of its own, in the
// folder it is given; given none, it only reads the history, and no write of it records a version.
TEST_F(VaultSessionTest, ASeparateHistoryRecordsInItsOwnFolderOrNotAtAll) {
    const fs::path root = parent / "Vault";
    writeFile(root / "a.md", "one\n");
    TemporaryDirectory slot;
    // The first round gives a folder and the second gives none, on the same vault and the same
    // note.
    for (const auto& folder : {std::optional<fs::path>(slot.path()), std::optional<fs::path>()}) {
        SCOPED_TRACE(folder ? "with a folder" : "without");
        auto separate = options();
        separate.separateHistory = VaultSession::Options::SeparateHistory{folder};
        const auto session = VaultSession::open(root, separate);
        const auto history = session->history();
        EXPECT_EQ(history->isCapturing(), folder.has_value());
        if (folder) {
            // The history makes a folder of its own inside the given one, unlike a read-only
            // session, whose local state lies directly in the folder it is given.
            EXPECT_EQ(history->localURL().parent_path(), *folder);
        }
        // Counted before the write, since the second round may see versions the first one
        // recorded.
        const std::size_t before = history->listing("a.md").entries.size();
        auto& store = *session->notes();
        store.write("two\n", store.noteAt(root / "a.md"), VersionCause::typing);
        history->flush();
        const auto listing = history->listing("a.md");
        // With a folder the write adds 2 versions, "one" as the text before and "two" as the new
        // text. Without one the count stays the same.
        EXPECT_EQ(listing.entries.size(), folder ? before + 2 : before);
        if (folder) {
            for (const auto& entry : listing.entries) EXPECT_TRUE(entry.isThisDevice);
        }
        session->close();
    }
}

TEST_F(VaultSessionTest, OpeningSweepsLeftoverTemporaryFilesOnlyWhereNoLiveWriterWorks) {
    const fs::path root = parent / "Vault";
    TemporaryDirectory outside;
    // The prefix followed by 16 hexadecimal digits, the form the opening takes for a leftover.
    const std::string name = ".tovu-pending-0123456789abcdef";
    // One leftover at the top of the vault, one in a nested folder and two below .tovu, so the
    // sweep must reach all these places.
    const std::vector<fs::path> left{root / name, root / "Deep/Folder" / name, root / ".tovu" / name,
                                     root / ".tovu/history/names" / name};
    for (const auto& file : left) writeFile(file, "half");
    // In order: a matching name in a folder with a live writer, a name that is not hexadecimal,
    // one with too few digits, an ordinary note, and a matching name outside the vault.
    const std::vector<fs::path> kept{root / "Busy" / name, root / ".tovu-pending-notahexname",
                                     root / ".tovu-pending-0123", root / "Note.md", outside / name};
    for (const auto& file : kept) writeFile(file, "keep");
    // Makes the outside file reachable through the vault, so it survives only if the sweep does
    // not follow the link.
    fs::create_directory_symlink(outside.path(), root / "Linked");
    // A writer at work in one folder: its temporaries there are its own.
    const platform::FileDescriptor busy(::open((root / "Busy").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Must stay in scope while the session is opened. Declared after the descriptor, it is
    // destroyed before the descriptor closes.
    const platform::PendingFolderLock writing(busy.get());

    const auto session = VaultSession::open(root, options());
    EXPECT_EQ(session->sweptPendingFiles(), left.size());
    for (const auto& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    // Reads the content back, so a file that was emptied or replaced would fail as well as one
    // that was removed.
    for (const auto& file : kept) EXPECT_EQ(readFile(file), "keep") << file;
}

// A writer killed with SIGKILL while it writes a large note, the history's names and the share
// records: whatever temporaries it left, the next opening removes them all.
TEST_F(VaultSessionTest, TheNextOpeningRemovesWhatAWriterKilledMidWriteLeft) {
    const fs::path root = parent / "Vault";
    fs::create_directories(root / "Projects");
    fs::create_directories(root / ".tovu/history/names");
    // 6 MiB, so that a write takes long enough for a kill to land in the middle of it.
    const std::string note(6 << 20, 'x');
    int roundsWithLeftovers = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child stays in the endless loop until the signal ends it, so it does not return into
        // the test's checks or run the destructors that remove the directories.
        if (child == 0) {
            // Only file calls after the fork: the writers of the three places, over and over.
            for (;;) {
                // The three writes differ in size, 6 MiB, 64 KiB and 4 KiB, and in folder, so
                // leftovers can appear in Projects, in the history's names or directly in .tovu.
                platform::writeFileAtomically(root / "Projects/A.md", note);
                platform::writeFileAtomically(root / ".tovu/history/names/device.json", note.substr(0, 1 << 16));
                platform::writeFileAtomically(root / ".tovu/shares.json", note.substr(0, 1 << 12), 0600);
            }
        }
        // Killed at a moment of its own each round, after it made some progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waits until the child has really ended. Before that it could still create files, and the
        // count taken below would not hold.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Counted independently of the session and before it opens. The number varies and may be
        // 0, so the sweep is compared with this count and not with a fixed one.
        const auto left = testing::pendingFilesBelow(root);
        if (!left.empty()) ++roundsWithLeftovers;
        const auto session = VaultSession::open(root, options());
        EXPECT_EQ(session->sweptPendingFiles(), left.size());
        EXPECT_EQ(testing::pendingFilesBelow(root), std::vector<std::string>{});
        // Closing makes the next round open a new session that sweeps again, instead of getting
        // this one back.
        session->close();
    }
    // At least one round must have left something, or all the comparisons above would have passed
    // with nothing to sweep.
    EXPECT_GT(roundsWithLeftovers, 0) << "no kill landed mid-write";
    RecordProperty("roundsWithLeftovers", roundsWithLeftovers);
}

}  // namespace
}  // namespace tovu
