#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileCopy.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FileFaultPlan.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::int64_t bytesOnDisk(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

// A sparse file of 2 GiB with a few bytes at its start, middle and end.
fs::path sparseFile(const fs::path& folder) {
    const auto path = folder / "sparse.img";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const auto offset : {0LL, 1LL << 30, (2LL << 30) - 4}) {
        ::pwrite(fd, "data", 4, offset);
    }
    ::close(fd);
    return path;
}

// Both copies, the plain one and the one beneath a root, keep holes, content and a bounded
// footprint, whatever the file's size.
TEST(FileCopy, ASparseFileIsCopiedInBoundedMemoryWithItsHolesKept) {
    TemporaryDirectory folder;
    const auto source = sparseFile(folder.path());
    const long before = peakResidentKiB();
    copyFileExclusively(source, folder / "plain.img", 0600);
    const BeneathRoot root(folder.path());
    root.place("sparse.img").copyTree(root.place("tree.img"));
    EXPECT_LT(peakResidentKiB() - before, 16 * 1024) << "KiB more at the peak";
    for (const char* copy : {"plain.img", "tree.img"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(fs::file_size(folder / copy), fs::file_size(source));
        EXPECT_LT(bytesOnDisk(folder / copy), 1 << 20);
        const int fd = ::open((folder / copy).c_str(), O_RDONLY);
        char bytes[4] = {};
        for (const auto offset : {0LL, 1LL << 30, (2LL << 30) - 4}) {
            ASSERT_EQ(::pread(fd, bytes, 4, offset), 4);
            EXPECT_EQ(std::string(bytes, 4), "data") << offset;
        }
        ::close(fd);
    }
    EXPECT_EQ(fs::status(folder / "plain.img").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileCopy, ACopyNeverReplacesAndNamesTheFileThatFailed) {
    TemporaryDirectory folder;
    writeFile(folder / "a.txt", "a");
    writeFile(folder / "b.txt", "b");
    EXPECT_THROW(copyFileExclusively(folder / "a.txt", folder / "b.txt"), FileError);
    EXPECT_EQ(readFile(folder / "b.txt"), "b");
    try {
        copyFileExclusively(folder / "missing.txt", folder / "c.txt");
        ADD_FAILURE() << "a missing file was copied";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.txt"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(folder / "c.txt"));
}

// What a checked commit leaves, whatever happened to the file between its read and the commit:
// the file read is replaced; anything else is never dropped (kept as the policy says).
TEST(FileCopy, ACheckedCommitNeverDropsAFileItDidNotRead) {
    using When = PendingFile::WhenReplacedChanged;
    using Outcome = PendingFile::CheckedOutcome;
    struct Case {
        std::string name;
        // Changes the note after it was read, as another program would.
        std::function<void(const fs::path&)> meddle;
        When policy;
        Outcome outcome;
        std::string inPlace;              // the note's text afterwards
        std::optional<std::string> held;  // what the commit holds for its caller
    };
    const auto replacing = [](const fs::path& note) {
        writeFile(note.string() + ".new", "theirs");
        fs::rename(note.string() + ".new", note);
    };
    // The same file, the same size, other bytes: only reading them tells.
    const auto inPlace = [](const fs::path& note) {
        const int file = ::open(note.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(file, "READ", 4, 0), 4);
        ::close(file);
    };
    const std::vector<Case> cases = {
        {"unchanged, kept", [](const fs::path&) {}, When::keepNew, Outcome::replaced, "mine", std::nullopt},
        {"unchanged, put back", [](const fs::path&) {}, When::putBack, Outcome::replaced, "mine", std::nullopt},
        {"replaced, kept", replacing, When::keepNew, Outcome::replacedChanged, "mine", "theirs"},
        {"replaced, put back", replacing, When::putBack, Outcome::putBack, "theirs", std::nullopt},
        {"written in place, kept", inPlace, When::keepNew, Outcome::replacedChanged, "mine", "READ"},
        {"written in place, put back", inPlace, When::putBack, Outcome::putBack, "READ", std::nullopt},
        {"removed, kept", [](const fs::path& note) { fs::remove(note); }, When::keepNew, Outcome::replacedChanged,
         "mine", std::nullopt},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        const auto note = folder / "note.md";
        writeFile(note, "read");
        FileDescriptor opened(::open(note.c_str(), O_RDONLY));
        struct stat read {};
        ASSERT_EQ(::fstat(opened.get(), &read), 0);
        c.meddle(note);
        {
            FileDescriptor held(::open(folder.path().c_str(), O_PATH | O_DIRECTORY));
            PendingFile pending(held.get(), folder.path(), 0644, ".tovu-pending-00000000000000aa");
            pending.write("mine");
            EXPECT_EQ(pending.commitChecked("note.md", {read, "read"}, c.policy), c.outcome) << c.name;
            EXPECT_EQ(pending.heldBytes(), c.held) << c.name;
            ASSERT_TRUE(pending.written()) << c.name;
            EXPECT_EQ(pending.written()->size, 4u) << c.name;
            if (c.held) {
                const auto kept = pending.keepHeld("note (theirs).md");
                EXPECT_EQ(readFile(kept), *c.held) << c.name;
                fs::remove(kept);
            }
        }
        EXPECT_EQ(readFile(note), c.inPlace) << c.name;
        std::size_t others = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) others += entry.path() == note ? 0 : 1;
        EXPECT_EQ(others, 0u) << c.name << ": the commit left a file behind";
    }
}

// A note read as "read", then saved by another program as "theirs", and a new file "mine" to
// commit in its place.
struct ChangedSinceRead {
    TemporaryDirectory folder;
    fs::path note = folder / "note.md";
    struct stat read {};
    std::unique_ptr<PendingFile> pending;

    ChangedSinceRead() {
        writeFile(note, "read");
        EXPECT_EQ(::stat(note.c_str(), &read), 0);
        writeFile(folder / "other.md", "theirs");
        fs::rename(folder / "other.md", note);
        pending = std::make_unique<PendingFile>(folder.path(), 0644);
        pending->write("mine");
    }
    PendingFile::CheckedOutcome commit() {
        return pending->commitChecked("note.md", {read, "read"}, PendingFile::WhenReplacedChanged::putBack);
    }
};

// A changed file that cannot be exchanged back stays held, so that the caller can keep it.
TEST(FileCopy, ACheckedCommitThatCannotPutBackHoldsTheChangedFile) {
    ChangedSinceRead changed;
    FileFaultPlan failingPutBack(FileFaultPlan::Fault{FileCall::renameat2, 2, EIO});
    EXPECT_EQ(changed.commit(), PendingFile::CheckedOutcome::notPutBack);
    EXPECT_TRUE(failingPutBack.fired());
    EXPECT_EQ(changed.pending->heldBytes(), "theirs");
    EXPECT_EQ(readFile(changed.pending->keepHeld("note (theirs).md")), "theirs");
}

// Another program that replaces the new file while it has the name, before the commit sends the
// changed file back: its version is the newest, and it keeps the name from then on; a reader of
// the name never again sees the older one (a save made from that reading would cover the newer).
TEST(FileCopy, ACheckedCommitLeavesANewerVersionInPlaceOfItsOwn) {
    ChangedSinceRead changed;
    const auto& note = changed.note;
    FileFaultPlan plan;
    std::vector<std::string> seen;
    plan.afterEach(FileCall::renameat2, [&](int nth) {
        // Once the exchange put the new file in place, the other program saves again; after each
        // later rename, what the name shows is read, as a reader would.
        if (nth == 1) {
            writeFile(changed.folder / "newer.md", "newest");
            fs::rename(changed.folder / "newer.md", note);
        } else {
            seen.push_back(readFile(note));
        }
    });
    EXPECT_EQ(changed.commit(), PendingFile::CheckedOutcome::putBackHoldingOther);
    EXPECT_EQ(readFile(note), "newest");
    for (const auto& text : seen) EXPECT_EQ(text, "newest") << "the name showed an older version";
    EXPECT_EQ(changed.pending->heldBytes(), "theirs");
    EXPECT_EQ(readFile(changed.pending->keepHeld("note (theirs).md")), "theirs");
}

}  // namespace
}  // namespace tovu::platform
