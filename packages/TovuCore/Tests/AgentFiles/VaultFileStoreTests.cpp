/*
 * Runs the vault file store against a real directory tree in a temporary folder and checks which
 * paths it refuses, with which code and sentence, and what is left on disk afterwards. Most tests
 * build a fresh StoreVault, run a store call through refusal(), and compare the caught StoreError
 * and then the files. Races are staged through the agent step observer, which is one process-wide
 * hook: a test that sets it clears it again before its captured locals go away. Failures of the
 * system calls themselves come from a FileFaultPlan, which also counts calls. One test starts this
 * same binary again inside a mount namespace, passing the vault through an environment variable.
 */
#include "TovuCore/AgentFiles/VaultFileStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuPlatform/fs/FileFaultPlan.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;

// The vault and a sibling folder that stands for everything beyond it. Both lie under one
// temporary directory, so a path or link that leaves the vault lands in `outside`, where the tests
// can see it.
struct StoreVault {
    // Declared before `root` and `outside` because members are initialized in declaration order
    // and both of those are built from it.
    testing::TemporaryDirectory folder;
    std::filesystem::path root = folder / "vault";
    std::filesystem::path outside = folder / "outside";

    // Lays out one example of each kind of name the rules tell apart: a plain note, folders
    // protected by name, the same name in capitals, hidden names, and links that lead out. Tests
    // rely on the exact contents, for example "alpha\n" when they compute a revision for
    // notes/a.md.
    StoreVault() {
        testing::writeFile(root / "notes" / "a.md", "alpha\n");
        testing::writeFile(root / "recordings" / "take.txt", "take");
        testing::writeFile(root / "dictation_recordings" / "x.txt", "x");
        // A second folder beside "recordings", which needs a file system that tells letter case
        // apart. It is the counterexample: the tests expect this spelling to be open to changes.
        testing::writeFile(root / "RECORDINGS" / "x.txt", "x");
        testing::writeFile(root / ".tovu" / "layout.json", "{}");
        testing::writeFile(root / "notes" / ".plan.md", "hidden");
        testing::writeFile(outside / "canary.md", "canary");
        std::filesystem::create_directory_symlink(outside, root / "out");
        std::filesystem::create_symlink(outside / "canary.md", root / "notes" / "link.md");
        // The target is never created, so the link occupies a name while a lookup that follows it
        // finds nothing.
        std::filesystem::create_symlink(outside / "gone.md", root / "notes" / "dangling.md");
    }
    VaultFileStore store() const { return VaultFileStore(root); }
    // One line of hash and name for each regular file, sorted because find gives no fixed order.
    // Equal strings before and after mean no file there was added, removed or altered; a new empty
    // directory would not show, so a test that cares about one must count entries as well.
    std::string outsideDigest() const {
        return testing::runCommand("cd '" + outside.string() + "' && find . -type f -exec sha256sum {} + | sort")
            .output;
    }
};

// Turns a thrown StoreError into a value, with nullopt meaning the body ran to its end. Other
// exception types are not caught here and fail the test by themselves.
template <typename Body>
std::optional<StoreError> refusal(Body body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error;
    }
    return std::nullopt;
}

// Crosses every bad path with every operation, so a rule enforced in one entry point but forgotten
// in another shows up under that operation's name.
TEST(VaultFileStoreTests, EveryOperationRefusesPathsOutsideOrAroundTheRules) {
    StoreVault vault;
    const auto canary = vault.outsideDigest();
    const auto store = vault.store();
    // Matches neither notes/a.md ("alpha\n") nor the canary, so an operation that compared
    // revisions before looking at the path would report another code than the one expected.
    const auto anyRevision = VaultFileRevision::bytes("x");
    struct Case {
        std::string path;
        Code code;
        std::string message;
    };
    // The strings with a NUL are given an explicit length, since building them from a bare literal
    // would stop at the NUL: "notes/a\0b.md" is 12 bytes and would shrink to the 7 of "notes/a".
    // For a link in the middle of a path the sentence names the link itself, "out", and not the
    // full path asked for.
    const std::vector<Case> cases = {
        {".", Code::invalidPath, "path \".\" is not a valid vault-relative path"},
        {"./notes", Code::invalidPath, "path \"./notes\" is not a valid vault-relative path"},
        {"notes/", Code::invalidPath, "path \"notes/\" is not a valid vault-relative path"},
        {"notes//a.md", Code::invalidPath, "path \"notes//a.md\" is not a valid vault-relative path"},
        {"a/../b.md", Code::invalidPath, "path \"a/../b.md\" is not a valid vault-relative path"},
        {"..", Code::invalidPath, "path \"..\" is not a valid vault-relative path"},
        {"/etc/passwd", Code::outsideVault, "path \"/etc/passwd\" is outside the active vault"},
        {std::string("notes/a\0b.md", 12), Code::outsideVault, "path \"notes/a\\0b.md\" is outside the active vault"},
        {std::string("notes/a.md\0../../outside/secret.md", 34), Code::outsideVault,
         "path \"notes/a.md\\0../../outside/secret.md\" is outside the active vault"},
        {".tovu/layout.json", Code::protectedPath, "path \".tovu/layout.json\" is Tovu-managed and read-only"},
        {"notes/.plan.md", Code::protectedPath, "path \"notes/.plan.md\" is Tovu-managed and read-only"},
        {"out/canary.md", Code::symbolicLink, "path \"out\" crosses a symbolic link, which agent tools do not follow"},
        {"out/new.md", Code::symbolicLink, "path \"out\" crosses a symbolic link, which agent tools do not follow"},
        {"notes/link.md", Code::symbolicLink,
         "path \"notes/link.md\" crosses a symbolic link, which agent tools do not follow"},
    };
    // Copy and move are tried with the bad path as destination and a good source, so the refusal
    // can come from the destination alone. commitText appears twice because creating (no revision)
    // and replacing (a revision) must both refuse.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> operations = {
        {"revision", [&](const std::string& p) { store.revision(p, false); }},
        {"snapshot", [&](const std::string& p) { store.snapshot(p, 1 << 20, true); }},
        {"fileInfo", [&](const std::string& p) { store.fileInfo(p); }},
        {"commitText", [&](const std::string& p) { store.commitText("evil", p, std::nullopt); }},
        {"commitText over", [&](const std::string& p) { store.commitText("evil", p, anyRevision); }},
        {"restoreFile", [&](const std::string& p) { store.restoreFile(p, "evil"); }},
        {"createDirectory", [&](const std::string& p) { store.createDirectory(p); }},
        {"copy to",
         [&](const std::string& p) { store.copyFile("notes/a.md", p, VaultFileRevision::bytes("alpha\n")); }},
        {"move to", [&](const std::string& p) { store.moveFile("notes/a.md", p, anyRevision); }},
        {"delete", [&](const std::string& p) { store.deleteFile(p, anyRevision); }},
        {"removeEmptyDirectory", [&](const std::string& p) { store.removeEmptyDirectory(p); }},
    };
    for (const auto& c : cases) {
        for (const auto& [name, operation] : operations) {
            // The path rules have to throw before anything is touched; the checks after the loops
            // confirm that no operation did part of its work first.
            const auto error = refusal([&] { operation(c.path); });
            ASSERT_TRUE(error) << name << " accepted " << c.path;
            EXPECT_EQ(error->code(), c.code) << name << " " << c.path << ": " << error->what();
            if (!c.message.empty()) {
                // Both texts are the whole sentence, however a reader takes it.
                EXPECT_EQ(std::string(error->what()), c.message) << name;
                EXPECT_EQ(error->message(), c.message) << name;
            }
            // what() is a C string and ends at the first NUL, while message() has a length. They
            // can agree only if the NUL was written out as a visible escape before the sentence
            // was built.
            EXPECT_EQ(error->message(), std::string(error->what())) << name;
        }
    }
    EXPECT_EQ(vault.outsideDigest(), canary);
    // The note was the source of every copy and move above, so it must still be in its place with
    // its old text.
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "a.md"), "alpha\n");
}

// Every refusal sentence that carries the caller's text keeps all of it, a NUL shown as "\0".
TEST(VaultFileStoreTests, RefusalTextsWithANulAreWhole) {
    StoreVault vault;
    const auto store = vault.store();
    // The length 3 keeps the NUL and the "b" behind it.
    const std::string nul("a\0b", 3);
    // The third constructor argument is the byte limit that tooLarge prints; fileChanged passes 0
    // there to reach the fourth, the current revision, which its sentence ends with.
    const std::vector<std::pair<StoreError, std::string>> cases = {
        {StoreError(Code::invalidPath, nul), "path \"a\\0b\" is not a valid vault-relative path"},
        {StoreError(Code::missing, nul), "path \"a\\0b\" does not exist"},
        {StoreError(Code::tooLarge, nul, 7), "path \"a\\0b\" exceeds the 7-byte tool limit"},
        {StoreError(Code::expectedRevisionRequired, nul),
         "expected_revision is required before replacing existing file \"a\\0b\""},
        {StoreError(Code::fileChanged, nul, 0, VaultFileRevision{"ab12"}),
         "file_changed: \"a\\0b\" changed; read it again (current revision ab12)"},
        {StoreError(Code::invalidPattern, nul), "pattern \"a\\0b\" is not a valid regular expression"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        EXPECT_EQ(std::string(error.what()), text);
        // The escape belongs to the sentence alone: path() still gives back the raw three bytes,
        // so a caller can compare it with what it passed in.
        EXPECT_EQ(error.path(), nul);
    }
    // The same rule through a real search: the unclosed parenthesis makes the expression invalid,
    // and the NUL after it must survive into the quoted pattern.
    const auto pattern = refusal(
        [&] { store.searchTextResult(std::string("(a\0", 3), "", std::nullopt, std::nullopt, true, true, 10); });
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->message(), "pattern \"(a\\0\" is not a valid regular expression");
}

// A long text is quoted as its first 60 and last 30 characters, whole clusters counted however
// many bytes they take (the last ones too, which are looked for near the end only), and one of
// 100 characters or fewer whole.
TEST(VaultFileStoreTests, LongQuotesKeepTheFirstAndLastCharacters) {
    const auto repeated = [](const std::string& unit, std::size_t count) {
        std::string text;
        for (std::size_t index = 0; index < count; ++index) text += unit;
        return text;
    };
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 18 bytes
    // The pairs 100 and 101 sit on either side of the limit: 100 characters come back whole, 101
    // lose the 11 in the middle. In "mixed" the head is 5 letters of "Start", 27 pairs and one
    // more letter, 5 + 54 + 1 = 60, and the tail is 12 pairs and "End.md", 24 + 6 = 30, so both
    // cuts are checked where the units do not line up.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"100 characters", repeated("\u00e9", 100), repeated("\u00e9", 100)},
        {"101 characters", repeated("\u00e9", 101), repeated("\u00e9", 60) + "\u2026" + repeated("\u00e9", 30)},
        {"marks", repeated("e\u0301", 400), repeated("e\u0301", 60) + "\u2026" + repeated("e\u0301", 30)},
        {"joined emoji", repeated(family, 5000), repeated(family, 60) + "\u2026" + repeated(family, 30)},
        {"mixed", "Start" + repeated("\u00e9x", 300000) + "End.md",
         "Start" + repeated("\u00e9x", 27) + "\u00e9\u2026" + repeated("\u00e9x", 12) + "End.md"},
        {"ascii of 8 MB", std::string(8 << 20, 'p') + ".md",
         std::string(60, 'p') + "\u2026" + std::string(27, 'p') + ".md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownPathInMessage(c.text), c.shown);
    }
}

// The store refuses to copy out of a protected folder by itself, though it reads from there.
TEST(VaultFileStoreTests, CopyOutOfAProtectedFolderIsRefused) {
    StoreVault vault;
    // These spellings are protected too, so the match covers both "Recordings" and "recordings"
    // but, as the end of the test shows, not "RECORDINGS".
    testing::writeFile(vault.root / "Recordings" / "take.m4a", "audio");
    testing::writeFile(vault.root / "Chats" / "chat.jsonl", "{}\n");
    const auto store = vault.store();
    for (const std::string path :
         {"Recordings/take.m4a", "Chats/chat.jsonl", "recordings/take.txt", "dictation_recordings/x.txt"}) {
        // Passing false asks for a plain read, which a protected folder allows. It also yields the
        // true revision, so the copy below cannot be refused for a stale one.
        const auto bytes = store.snapshot(path, 100, false);
        const auto error = refusal([&] { store.copyFile(path, "notes/dest.md", bytes.revision); });
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code(), Code::protectedPath) << path;
        EXPECT_EQ(error->message(), "path \"" + path + "\" is Tovu-managed and read-only");
        EXPECT_FALSE(std::filesystem::exists(vault.root / "notes" / "dest.md")) << path;
    }
    // Not protected by name in another letter case, so this copy is made.
    store.copyFile("RECORDINGS/x.txt", "notes/dest.md", VaultFileRevision::bytes("x"));
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "dest.md"), "x");
}

TEST(VaultFileStoreTests, ProtectedFoldersRefuseChangesButNotReads) {
    StoreVault vault;
    const auto store = vault.store();
    for (const std::string path : {"recordings/take.txt", "dictation_recordings/x.txt"}) {
        // The last argument is what turns the read into a request that must also be open to
        // change: true is refused here, false succeeds on the next line with the same path and
        // limit.
        EXPECT_EQ(refusal([&] { store.snapshot(path, 100, true); })->code(), Code::protectedPath) << path;
        EXPECT_EQ(store.snapshot(path, 100, false).path, path);
        // fileInfo does not refuse a protected file; it reports it as not manageable, so a listing
        // can still show it.
        EXPECT_FALSE(store.fileInfo(path).isManageable);
    }
    EXPECT_EQ(store.snapshot("RECORDINGS/x.txt", 100, true).data, "x");
    EXPECT_TRUE(store.fileInfo("RECORDINGS/x.txt").isTextEditable);
}

// Runs only inside ProtectedFoldersAreKnownByTheirIdentity, in a mount namespace where
// "notes/alias" is the recordings folder bind-mounted: the same folder under another name.
TEST(VaultFileStoreTests, ProtectedFolderAliasChild) {
    // Set only on the command line the parent test builds. In an ordinary run of the suite it is
    // absent and the test skips itself.
    const char* vault = std::getenv("TOVU_PROTECTED_ALIAS_VAULT");
    if (vault == nullptr) GTEST_SKIP() << "runs only inside the protected-folder alias test";
    const VaultFileStore store{std::filesystem::path(vault)};
    EXPECT_EQ(store.snapshot("notes/alias/take.txt", 100, false).data, "take");  // reads are fine
    // The second path is the mounted folder itself, not something inside it, so the identity check
    // has to cover the last component as well as the ones on the way.
    for (const std::string path : {"notes/alias/take.txt", "notes/alias"}) {
        EXPECT_EQ(refusal([&] { store.snapshot(path, 100, true); })->code(), Code::protectedPath) << path;
    }
    EXPECT_EQ(refusal([&] { store.commitText("x", "notes/alias/new.md", std::nullopt); })->code(), Code::protectedPath);
    EXPECT_EQ(refusal([&] { store.createDirectory("notes/alias/sub"); })->code(), Code::protectedPath);
    EXPECT_EQ(refusal([&] { store.deleteFile("notes/alias/take.txt", VaultFileRevision::bytes("take")); })->code(),
              Code::protectedPath);
    // The folder around the alias stays writable, which shows that protection does not spread to
    // its siblings. The parent reads this file afterwards, since the mount is private to the
    // namespace but the file system below it is shared.
    EXPECT_EQ(store.commitText("x", "notes/new.md", std::nullopt), VaultFileRevision::bytes("x"));
}

// A protected folder reached under another name (a volume that ignores letter case, a bind
// mount) is still protected: it is known by its device and inode, not only by its name.
TEST(VaultFileStoreTests, ProtectedFoldersAreKnownByTheirIdentity) {
    // A trial run, because containers and some kernels forbid unprivileged namespaces; that is a
    // property of the machine and must not count as a failure.
    if (!testing::runCommand("unshare -rm true 2>/dev/null").succeeded) {
        GTEST_SKIP() << "no user and mount namespaces here to bind-mount a folder under another name";
    }
    StoreVault vault;
    // A bind mount needs an existing directory to cover, so the mount point is made before the
    // child starts.
    std::filesystem::create_directories(vault.root / "notes" / "alias");
    // Inside sh -c the first argument after the script is $0, here the vault root, and the next is
    // $1, the path of this test binary. exec replaces the shell, so the exit status seen below is
    // that of the test run, and && keeps it from starting if the mount failed.
    const std::string command = "TOVU_PROTECTED_ALIAS_VAULT='" + vault.root.string() +
                                "' unshare -rm sh -c 'mount --bind \"$0/recordings\" \"$0/notes/alias\" && exec \"$1\" "
                                "--gtest_filter=VaultFileStoreTests.ProtectedFolderAliasChild' '" +
                                vault.root.string() + "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' 2>&1";
    const auto child = testing::runCommand(command);
    EXPECT_TRUE(child.succeeded) << child.output;
    // A clean exit is not enough: a skipped child, or a filter that matches nothing after a
    // rename, also exits with success. The summary line proves that one test really passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    // Writes through the alias would have landed in the recordings folder, so that is where they
    // are looked for; the mount itself ended with the child's namespace.
    EXPECT_FALSE(std::filesystem::exists(vault.root / "recordings" / "new.md"));
    EXPECT_FALSE(std::filesystem::exists(vault.root / "recordings" / "sub"));
    EXPECT_EQ(testing::readFile(vault.root / "recordings" / "take.txt"), "take");
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "new.md"), "x");
}

TEST(VaultFileStoreTests, MissingLeavesDanglingLinksAndPlaceholders) {
    StoreVault vault;
    const auto store = vault.store();
    // The first folder of the path is already absent. A read and a write both call that missing,
    // so a write does not create parent folders on the way.
    EXPECT_EQ(refusal([&] { store.revision("a/b/c.md", false); })->code(), Code::missing);
    EXPECT_EQ(refusal([&] { store.commitText("x", "a/b/c.md", std::nullopt); })->code(), Code::missing);
    // A link whose target is gone reads as missing, whereas the link to an existing file is
    // refused as a symbolic link in the first test.
    EXPECT_EQ(refusal([&] { store.revision("notes/dangling.md", false); })->code(), Code::missing);
    // A dangling link is a taken name: nothing is written through it.
    EXPECT_EQ(refusal([&] { store.commitText("x", "notes/dangling.md", std::nullopt); })->code(),
              Code::expectedRevisionRequired);
    EXPECT_FALSE(std::filesystem::exists(vault.outside / "gone.md"));
    // A placeholder is the file's name with a dot before it and ".icloud" after it, so this one
    // stands for cloud.md. Reading reports that the content is not here yet, and restoring treats
    // the name as taken, although no entry called cloud.md exists.
    testing::writeFile(vault.root / "notes" / ".cloud.md.icloud", "");
    EXPECT_EQ(refusal([&] { store.snapshot("notes/cloud.md", 100, false); })->code(), Code::notDownloaded);
    EXPECT_EQ(refusal([&] { store.restoreFile("notes/cloud.md", "x"); })->code(), Code::alreadyExists);
}

// A new name whose folder is not there names that folder, the one to create, whether nothing has
// the folder's name or a link to nothing does; a read names the whole path either way.
TEST(VaultFileStoreTests, AMissingFolderOfANewNameIsNamedAlsoWhenItIsADanglingLink) {
    StoreVault vault;
    const auto store = vault.store();
    std::filesystem::create_directory_symlink(vault.outside / "gone", vault.root / "notes" / "gone");
    const auto alpha = VaultFileRevision::bytes("alpha\n");
    // Nothing at all, a dangling link, and a folder below a dangling link. In the last case the
    // sentence names "notes/gone/deeper", the whole parent, and not the link where the lookup
    // already stopped.
    for (const std::string folder : {"notes/absent", "notes/gone", "notes/gone/deeper"}) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/new.md";
        // The closures hold `path` and `folder` by reference, so the list is rebuilt in each round
        // and must be used before the round ends.
        const std::vector<std::pair<std::string, std::function<void()>>> changes = {
            {"write", [&] { store.commitText("x", path, std::nullopt); }},
            {"restore", [&] { store.restoreFile(path, "x"); }},
            {"create folder", [&] { store.createDirectory(folder + "/sub"); }},
            {"copy", [&] { store.copyFile("notes/a.md", path, alpha); }},
            {"move", [&] { store.moveFile("notes/a.md", path, alpha); }},
        };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            const auto refused = refusal(change);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->code(), Code::missing);
            // The new entry's own name is left out: for "notes/absent/new.md" the sentence says
            // "notes/absent", which is what the caller has to create first.
            EXPECT_EQ(refused->message(), "path \"" + folder + "\" does not exist");
        }
        const auto read = refusal([&] { store.revision(path, false); });
        ASSERT_TRUE(read);
        EXPECT_EQ(read->message(), "path \"" + path + "\" does not exist");
    }
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "a.md"), "alpha\n");
    // Creating the folder through the link would have made the link's target appear outside the
    // vault.
    EXPECT_FALSE(std::filesystem::exists(vault.outside / "gone"));
}

TEST(VaultFileStoreTests, RevisionsAreTheSha256OfTheBytes) {
    StoreVault vault;
    const auto store = vault.store();
    std::string binary;
    // 3 MiB and 17 bytes, so a reader that works in blocks of a power of two ends on a partial
    // one. Because 7 is odd, i * 7 runs through all 256 byte values, NUL and non-text bytes
    // included.
    for (int i = 0; i < 3 * 1048576 + 17; ++i) binary.push_back(static_cast<char>(i * 7));
    testing::writeFile(vault.root / "big.bin", binary);
    testing::writeFile(vault.root / "empty.txt", "");
    for (const std::string path : {"big.bin", "empty.txt", "notes/a.md"}) {
        // An independent program computes the expected value. cut keeps the 64 hex digits and
        // drops the file name; the newline it leaves is why one is added to rawValue below.
        const auto expected =
            testing::runCommand("sha256sum '" + (vault.root / path).string() + "' | cut -c1-64").output;
        EXPECT_EQ(store.revision(path, false).rawValue + "\n", expected) << path;
        // Two routes to the same revision: a value taken from fileInfo can be passed on to an
        // operation that expects one from revision().
        EXPECT_EQ(store.fileInfo(path).revision, store.revision(path, false));
    }
    EXPECT_EQ(store.revision("empty.txt", false).rawValue,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The folder exists, so this must not be reported as missing.
    EXPECT_EQ(refusal([&] { store.revision("notes", false); })->code(), Code::notAFile);
    EXPECT_EQ(refusal([&] { store.snapshot("big.bin", 1000, false); })->what(),
              std::string("path \"big.bin\" exceeds the 1000-byte tool limit"));
}

TEST(VaultFileStoreTests, CommitTextCreatesAndReplacesOnlyAgainstTheRevisionSeen) {
    StoreVault vault;
    const auto store = vault.store();
    // Correct for the first replacement and stale from then on, which the later calls make use of.
    const auto alpha = VaultFileRevision::bytes("alpha\n");
    ::chmod((vault.root / "notes" / "a.md").c_str(), 0640);
    EXPECT_EQ(store.commitText("beta\n", "notes/a.md", alpha), VaultFileRevision::bytes("beta\n"));
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "a.md"), "beta\n");
    struct stat status {};
    ::stat((vault.root / "notes" / "a.md").c_str(), &status);
    // The new text arrives in a different file that takes over the name, so the mode has to be
    // carried across; without that step 0640 would turn into whatever the new file was created
    // with.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    const auto stale = refusal([&] { store.commitText("gamma\n", "notes/a.md", alpha); });
    ASSERT_TRUE(stale);
    EXPECT_EQ(std::string(stale->what()), "file_changed: \"notes/a.md\" changed; read it again (current revision " +
                                              VaultFileRevision::bytes("beta\n").rawValue + ")");
    EXPECT_EQ(refusal([&] { store.commitText("x", "notes/a.md", std::nullopt); })->what(),
              std::string("expected_revision is required before replacing existing file \"notes/a.md\""));
    // Giving a revision says that the file is known to exist. If it does not, the store refuses
    // and does not create it.
    EXPECT_EQ(refusal([&] { store.commitText("x", "notes/new.md", alpha); })->code(), Code::missing);
    EXPECT_EQ(refusal([&] { store.commitText("x", "notes/a.png", std::nullopt); })->code(), Code::notEditableText);
    store.commitText("new\n", "notes/new.md", std::nullopt);
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "new.md"), "new\n");
    // No temporary file is left in the folder.
    for (const auto& item : std::filesystem::directory_iterator(vault.root / "notes")) {
        // rfind with position 0 can match only at the start of the name, so npos means that the
        // name does not begin with the pending prefix.
        EXPECT_EQ(item.path().filename().string().rfind(".tovu-pending-", 0), std::string::npos) << item.path();
    }
}

// A batch of texts goes in rounds; a failure stops it at the file that failed, the texts before
// it in place and those after it untouched, and `committed` says where.
TEST(VaultFileStoreTests, CommitTextsStopsAtTheFirstFailureAndCountsTheTextsInPlace) {
    // With the two new files added below, a batch is ten texts longer than one round, so the last
    // ones have to wait for a second round.
    constexpr std::size_t existing = VaultFileStore::textsPerRound + 8;
    const auto pathOf = [](std::size_t index) {
        // Index 4 gives notes/b/4.md. The two new files get ".txt" and fall into folders that the
        // existing files have already brought into being, since a commit does not make folders.
        return "notes/" + std::string(1, static_cast<char>('a' + index % 3)) + "/" + std::to_string(index) +
               (index < existing ? ".md" : ".txt");
    };
    struct Case {
        std::string name;
        std::optional<std::size_t> staleAt;        // its expected revision is not the file's
        std::optional<std::size_t> meddledAt;      // an outside program writes it after its check
        std::optional<std::size_t> notEditableAt;  // its path names no editable text
        // Both a count and a position: the texts below this index are in place, and the text at
        // this index is the first that is not.
        std::size_t committed;
        std::optional<Code> refusal;
    };
    // The stale text has index textsPerRound + 6, yet just textsPerRound are committed, because a
    // round checks its texts before it replaces the first. The meddled one, textsPerRound + 5,
    // passes its check and fails at its own replacement, so the five before it in that round stay.
    // The path that is no editable text is found before the first round, hence 0.
    const std::vector<Case> cases = {
        {"every text", std::nullopt, std::nullopt, std::nullopt, existing + 2, std::nullopt},
        {"a stale revision in the second round", existing - 2, std::nullopt, std::nullopt,
         VaultFileStore::textsPerRound, Code::fileChanged},
        {"a file written meanwhile in the second round", std::nullopt, existing - 3, std::nullopt, existing - 3,
         Code::fileChanged},
        {"a path refused before anything is written", std::nullopt, std::nullopt, 3, 0, Code::notEditableText},
    };
    for (const auto& c : cases) {
        StoreVault vault;
        std::vector<std::string> paths;
        std::vector<std::string> texts;
        std::vector<VaultFileStore::TextCommit> commits;
        for (std::size_t index = 0; index < existing + 2; ++index) {
            paths.push_back(pathOf(index));
            if (c.notEditableAt == index) paths.back() += ".png";
            texts.push_back("new " + std::to_string(index) + "\n");
        }
        // A loop of its own, so that `paths` and `texts` have stopped growing by the time commits
        // are built from their elements.
        for (std::size_t index = 0; index < existing + 2; ++index) {
            std::optional<VaultFileRevision> expected;
            if (index < existing) {
                testing::writeFile(vault.root / paths[index], "old " + std::to_string(index) + "\n");
                // The stale case leaves the file alone and hashes a different text, so the
                // mismatch is visible at the check. The two new files keep an empty revision,
                // which asks for creation.
                expected =
                    VaultFileRevision::bytes(c.staleAt == index ? "other" : "old " + std::to_string(index) + "\n");
            }
            commits.push_back({paths[index], texts[index], expected, platform::Uuid::random()});
        }
        std::size_t checks = 0;
        detail::setAgentStepObserver([&](std::string_view step) {
            // checks++ runs only when the step name matches, so the counter follows the texts in
            // batch order and the edit falls right after the check of the chosen file. An empty
            // meddledAt equals no number, so the other cases run undisturbed.
            if (step == "store.checked" && c.meddledAt == checks++) {
                testing::runCommand("printf 'user edit' >> '" + (vault.root / paths[*c.meddledAt]).string() + "'");
            }
        });
        // A value that no case expects, so commitTexts has to set the count itself, also when it
        // refuses before writing and the answer is 0.
        std::size_t committed = 99;
        const auto error = refusal([&] {
            EXPECT_EQ(vault.store().commitTexts(commits, committed).back(), VaultFileRevision::bytes(texts.back()));
        });
        // Must come before the end of this round, as the observer refers to `checks`, `paths` and
        // `vault`, which belong to it.
        detail::setAgentStepObserver({});
        EXPECT_EQ(committed, c.committed) << c.name;
        EXPECT_EQ(error ? std::optional<Code>(error->code()) : std::nullopt, c.refusal) << c.name;
        for (std::size_t index = 0; index < existing + 2; ++index) {
            const auto file = vault.root / paths[index];
            if (index < c.committed) {
                EXPECT_EQ(testing::readFile(file), texts[index]) << c.name << " " << index;
            } else if (c.meddledAt == index) {
                // The outside program's bytes have been put back under the name, with its addition
                // after the old text and nothing of the batch's text.
                EXPECT_EQ(testing::readFile(file), "old " + std::to_string(index) + "\nuser edit") << c.name;
            } else if (index < existing) {
                EXPECT_EQ(testing::readFile(file), "old " + std::to_string(index) + "\n") << c.name << " " << index;
            } else {
                EXPECT_FALSE(std::filesystem::exists(file)) << c.name << " " << index;
            }
        }
        // Searches the whole vault, as the batch spreads its temporaries over several folders, and
        // covers the failed cases too.
        EXPECT_EQ(testing::runCommand("find '" + vault.root.string() + "' -name '.tovu-pending-*'").output, "")
            << c.name;
    }
}

// A folder holding texts of several rounds is synced once for the batch; with more folders than
// a round holds open, each is still synced once.
TEST(VaultFileStoreTests, CommitTextsSyncsEachFolderOnceAcrossItsRounds) {
    struct Case {
        std::size_t texts;
        std::size_t folders;
    };
    // The first case needs three rounds for three folders, so syncing at the end of each round
    // would count a folder more than once. The second has one folder for each text, six more than
    // a round's worth of texts.
    for (const auto& c : {Case{2 * VaultFileStore::textsPerRound + 5, 3},
                          Case{VaultFileStore::textsPerRound + 6, VaultFileStore::textsPerRound + 6}}) {
        SCOPED_TRACE(c.folders);
        StoreVault vault;
        std::vector<std::string> texts;
        std::vector<VaultFileStore::TextCommit> commits;
        for (std::size_t index = 0; index < c.texts; ++index) {
            const auto path = "f" + std::to_string(index % c.folders) + "/" + std::to_string(index) + ".md";
            testing::writeFile(vault.root / path, "old\n");
            texts.push_back("new " + std::to_string(index) + "\n");
        }
        for (std::size_t index = 0; index < c.texts; ++index) {
            commits.push_back({"f" + std::to_string(index % c.folders) + "/" + std::to_string(index) + ".md",
                               texts[index], VaultFileRevision::bytes("old\n"), std::nullopt});
        }
        std::size_t committed = 0;
        // Built without a fault, so it just records the calls. It is created after the files are
        // set up, which leaves the setup out of the count.
        platform::FileFaultPlan counting;
        (void)vault.store().commitTexts(commits, committed);
        const auto steps = counting.steps();
        EXPECT_EQ(committed, c.texts);
        // With R texts in a round, the first case expects 2R + 5 file syncs and 3 folder syncs, 2R
        // + 8 together. A higher number means a folder synced again, a lower one a text or folder
        // not synced at all.
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                                [](const auto& step) { return step.call == platform::FileCall::fsync; }),
                  static_cast<std::ptrdiff_t>(c.texts + c.folders))
            << "each temporary and each folder once";
        EXPECT_EQ(testing::readFile(vault.root / commits.back().path), texts.back());
    }
}

// An outside program that writes the file in place, or replaces it, between the check and the
// replacement keeps its bytes: the store sees that what it swapped out is not what it hashed.
TEST(VaultFileStoreTests, AChangeMadeBetweenCheckAndReplacementIsKept) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> meddle;
    };
    // An append keeps the inode and changes size and content; a rename puts a different inode
    // under the name. The store must notice both, so comparing just one of these would let the
    // other through.
    const std::vector<Case> cases = {
        {"written in place",
         [](const std::filesystem::path& file) {
             testing::runCommand("printf 'user edit' >> '" + file.string() + "'");
         }},
        {"replaced by rename",
         [](const std::filesystem::path& file) {
             testing::writeFile(file.string() + ".new", "user version");
             std::filesystem::rename(file.string() + ".new", file);
         }},
    };
    for (const auto& c : cases) {
        StoreVault vault;
        const auto store = vault.store();
        const auto file = vault.root / "notes" / "a.md";
        const auto before = testing::readFile(file);
        // Limits the meddling to the first check, so the file has one known content for the
        // assertions that follow.
        bool meddled = false;
        detail::setAgentStepObserver([&](std::string_view step) {
            if (step == "store.checked" && !meddled) {
                meddled = true;
                c.meddle(file);
            }
        });
        const auto expected = VaultFileRevision::bytes("alpha\n");
        const auto error = refusal([&] { store.commitText("agent\n", "notes/a.md", expected); });
        detail::setAgentStepObserver({});
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), Code::fileChanged) << c.name;
        const auto after = testing::readFile(file);
        EXPECT_NE(after, "agent\n") << c.name;
        EXPECT_NE(after, before) << c.name;
        // The refusal carries the revision of what is on disk now, so the caller can tell which
        // version it has to read.
        EXPECT_EQ(error->currentRevision(), VaultFileRevision::bytes(after)) << c.name;

        // Deleting and moving likewise put the changed file back.
        const auto current = VaultFileRevision::bytes(after);
        // Arms the meddling again; it is reset once more before the move, which runs under the
        // same observer.
        meddled = false;
        detail::setAgentStepObserver([&](std::string_view step) {
            if (step == "store.checked" && !meddled) {
                meddled = true;
                c.meddle(file);
            }
        });
        // In the rename case the file is replaced by one with the same bytes, "user version", that
        // `current` was computed from. The delete is refused all the same, so the store goes by
        // the identity of the file as well as by its content.
        EXPECT_EQ(refusal([&] { store.deleteFile("notes/a.md", current); })->code(), Code::fileChanged) << c.name;
        const auto afterDelete = testing::readFile(file);
        meddled = false;
        EXPECT_EQ(
            refusal([&] { store.moveFile("notes/a.md", "moved.md", VaultFileRevision::bytes(afterDelete)); })->code(),
            Code::fileChanged)
            << c.name;
        detail::setAgentStepObserver({});
        EXPECT_FALSE(std::filesystem::exists(vault.root / "moved.md")) << c.name;
        EXPECT_TRUE(std::filesystem::exists(file)) << c.name;
    }
}

// When the changed file cannot be swapped back, the pending name holds the other program's text,
// which must stay in the folder, under a name of its own, rather than be removed with the pending
// file.
TEST(VaultFileStoreTests, AChangedFileThatCannotBePutBackIsKept) {
    StoreVault vault;
    const auto store = vault.store();
    const auto file = vault.root / "notes" / "a.md";
    // Left empty until the check has happened, because the plan counts calls from its creation and
    // the test's own rename must not be among them.
    std::optional<platform::FileFaultPlan> failingPutBack;
    detail::setAgentStepObserver([&](std::string_view step) {
        if (step == "store.checked") {
            testing::writeFile(file.string() + ".new", "user version");
            std::filesystem::rename(file.string() + ".new", file);
            // The exchange is the first rename after the check, the one back the second.
            failingPutBack.emplace(platform::FileFaultPlan::Fault{platform::FileCall::renameat2, 2, EIO});
        }
    });
    const auto error = refusal([&] { store.commitText("agent\n", "notes/a.md", VaultFileRevision::bytes("alpha\n")); });
    detail::setAgentStepObserver({});
    // Without this the test could pass while the second rename was never attempted and the
    // put-back path never ran.
    ASSERT_TRUE(failingPutBack && failingPutBack->fired());
    // Ends the fault before the folder is examined.
    failingPutBack.reset();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Code::fileChanged);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vault.root / "notes")) {
        // Searched for by content, since the store picks the new name. The type test also passes
        // over the dangling link, which has nothing to read.
        if (entry.is_regular_file() && testing::readFile(entry.path()) == "user version") {
            ++kept;
            // Pending files begin with a dot, as in ".tovu-pending-", so a kept file must not look
            // like one of them.
            EXPECT_NE(entry.path().filename().string().front(), '.') << "kept where a sweep of temporaries removes it";
        }
    }
    EXPECT_EQ(kept, 1) << "the other program's text is gone";
}

TEST(VaultFileStoreTests, FileOperationsCheckRevisionsAndNeverReplace) {
    StoreVault vault;
    const auto store = vault.store();
    const auto alpha = VaultFileRevision::bytes("alpha\n");
    store.createDirectory("made");
    EXPECT_EQ(refusal([&] { store.createDirectory("made"); })->code(), Code::alreadyExists);
    EXPECT_EQ(refusal([&] { store.createDirectory("no/such"); })->code(), Code::missing);
    store.copyFile("notes/a.md", "made/copy.md", alpha);
    EXPECT_EQ(testing::readFile(vault.root / "made" / "copy.md"), "alpha\n");
    // The revision is right, so it is the taken destination that is refused. The next call turns
    // this around: a free destination with a wrong revision.
    EXPECT_EQ(refusal([&] { store.copyFile("notes/a.md", "made/copy.md", alpha); })->code(), Code::alreadyExists);
    EXPECT_EQ(refusal([&] { store.copyFile("notes/a.md", "made/other.md", VaultFileRevision::bytes("no")); })->code(),
              Code::fileChanged);
    EXPECT_FALSE(std::filesystem::exists(vault.root / "made" / "other.md"));
    // The refused move must leave notes/a.md where it was, because the next line moves the same
    // file.
    EXPECT_EQ(refusal([&] { store.moveFile("notes/a.md", "made/copy.md", alpha); })->code(), Code::alreadyExists);
    store.moveFile("notes/a.md", "made/moved.md", alpha);
    EXPECT_FALSE(std::filesystem::exists(vault.root / "notes" / "a.md"));
    // The reason travels inside the quoted path, in brackets, under the alreadyExists code; there
    // is no separate code for a folder that still has entries.
    EXPECT_EQ(refusal([&] { store.removeEmptyDirectory("made"); })->what(),
              std::string("path \"made (directory is not empty)\" already exists"));
    EXPECT_EQ(refusal([&] { store.deleteFile("made/moved.md", VaultFileRevision::bytes("no")); })->code(),
              Code::fileChanged);
    store.deleteFile("made/moved.md", alpha);
    store.deleteFile("made/copy.md", alpha);
    store.removeEmptyDirectory("made");
    EXPECT_EQ(refusal([&] { store.removeEmptyDirectory("made"); })->code(), Code::missing);
    // restoreFile takes raw bytes, here five with a NUL at the end, and asks for no revision. It
    // works because the move has freed the name, and it refuses once the name is taken again.
    store.restoreFile("notes/a.md", std::string("\x89PNG\0", 5));
    EXPECT_EQ(testing::readFile(vault.root / "notes" / "a.md"), std::string("\x89PNG\0", 5));
    EXPECT_EQ(refusal([&] { store.restoreFile("notes/a.md", "x"); })->code(), Code::alreadyExists);
    EXPECT_TRUE(store.pathsNameOneFile("notes/a.md", "notes/a.md"));
    EXPECT_FALSE(store.pathsNameOneFile("notes/a.md", "RECORDINGS/x.txt"));
    // A path the rules reject gives false here, not an exception as in the other operations.
    EXPECT_FALSE(store.pathsNameOneFile("notes/a.md", "../x"));
}

TEST(VaultFileStoreTests, AvailablePathsSkipTakenNamesAndPlaceholders) {
    StoreVault vault;
    const auto store = vault.store();
    // "Plan.md" is taken by a file and "Plan 2.md" by its placeholder, so the first free number in
    // notes is 3. The root has neither, so the same name comes back there unchanged apart from the
    // trimmed blanks.
    testing::writeFile(vault.root / "notes" / "Plan.md", "");
    testing::writeFile(vault.root / "notes" / ".Plan 2.md.icloud", "");
    testing::writeFile(vault.root / "Readme", "");
    EXPECT_EQ(store.availablePath("Plan.md", "notes"), "notes/Plan 3.md");
    EXPECT_EQ(store.availablePath("  Plan.md \n", ""), "Plan.md");
    // With no extension the number goes at the very end.
    EXPECT_EQ(store.availablePath("Readme", ""), "Readme 2");
    EXPECT_EQ(store.availablePath("dangling.md", "notes"), "notes/dangling 2.md");
    // A name with a slash is refused rather than read as a folder and a file, and the error
    // carries the name as it was given.
    EXPECT_EQ(refusal([&] { store.availablePath("a/b.md", ""); })->path(), "a/b.md");
    EXPECT_EQ(refusal([&] { store.availablePath("   ", ""); })->code(), Code::invalidPath);
    EXPECT_EQ(refusal([&] { store.availablePath("x.md", "notes/a.md"); })->code(), Code::notADirectory);
    EXPECT_EQ(refusal([&] { store.availablePath("x.md", "recordings"); })->code(), Code::protectedPath);
    // The empty string is the spelling for the vault root, while "." is refused as invalid. The
    // root can be looked at but not managed.
    const auto root = store.fileInfo("");
    EXPECT_EQ(root.path, "");
    EXPECT_FALSE(root.isManageable);
    EXPECT_EQ(root.kind, VaultFileKind::directory);
}

// Names that fill the limit, each taken a dozen times over: every free path the agent is offered
// can be made, keeps its extension and a stem, and is one it was not offered before.
TEST(VaultFileStoreTests, AvailablePathsOfLongNamesStayWithinTheLimit) {
    StoreVault vault;
    const auto store = vault.store();
    // The second string is one "e" with 125 combining marks of 2 bytes, 251 bytes that count as a
    // single visible character. Room for a number can be made only by cutting inside it, where a
    // rule that drops whole characters would leave no stem.
    std::string emoji, oneCharacter = "e";
    for (int i = 0; i < 62; ++i) emoji += "\U0001F600";  // 248 bytes
    for (int i = 0; i < 125; ++i) oneCharacter += "\u0301";
    // Three of the names are exactly 255 bytes long; the emoji one is 248 + 9 = 257 and has to be
    // shortened even before a number is added.
    for (const std::string& preferred :
         {std::string(252, 'n') + ".md", emoji + ".markdown", oneCharacter + ".pdf", std::string(255, 'r')}) {
        SCOPED_TRACE(preferred.size());
        // Twelve rounds take the numbers past 9, where the suffix gets a byte longer and the stem
        // has to give way once more.
        for (int copy = 0; copy < 12; ++copy) {
            const std::string path = store.availablePath(preferred, "notes");
            const std::string name = path.substr(std::string("notes/").size());
            EXPECT_LE(name.size(), 255u);
            // Compares one byte, enough to show that the stem was not cut down to nothing.
            EXPECT_EQ(name.substr(0, 1), preferred.substr(0, 1)) << name;
            if (const auto dot = preferred.rfind('.'); dot != std::string::npos) {
                EXPECT_TRUE(name.ends_with(preferred.substr(dot))) << name;
            }
            ASSERT_FALSE(std::filesystem::exists(vault.root / path)) << name;
            // Taking the name makes the next round find another one, and it also proves that the
            // file system accepts a name of this length.
            testing::writeFile(vault.root / path, std::to_string(copy));
        }
    }
}

// A folder swapped for a link to a folder outside the vault, again and again while the store
// works in it, never lets a byte land outside.
TEST(VaultFileStoreTests, AFolderFlippedToAnOutsideLinkNeverLetsAWriteOut) {
    StoreVault vault;
    const auto store = vault.store();
    testing::writeFile(vault.root / "sub" / "keep.md", "kept");
    // Taken before the second thread starts, while nothing is moving.
    const auto canary = vault.outsideDigest();
    std::atomic<bool> done{false};
    std::atomic<int> flips{0};
    std::thread flipper([&] {
        const auto folder = vault.root / "sub";
        const auto aside = vault.root / "sub-aside";
        const auto link = vault.root / "sub-link";
        std::filesystem::create_directory_symlink(vault.outside, link);
        // Each round passes through three states of the name "sub": the real folder, nothing, and
        // the link that leads outside. Between the second and third rename, a store that resolved
        // the path again after checking it would write into the outside folder.
        for (int i = 0; i < 100000; ++i) {
            // Link in place of the folder, then the folder back.
            ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, aside.c_str(), 0);
            ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), 0);
            ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), 0);
            ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, folder.c_str(), 0);
            flips.fetch_add(1);
        }
        done = true;
    });
    int attempts = 0;
    while (!done.load()) {
        ++attempts;
        // These names repeat after 50 attempts, so later writes often meet an existing file; the
        // other three operations use a fresh name each time.
        const std::string name = "sub/n" + std::to_string(attempts % 50) + ".md";
        // Whether a call succeeds or is refused depends on the instant it runs, so the outcome is
        // ignored here and the state of the outside folder is judged at the end.
        try {
            store.commitText("agent", name, std::nullopt);
        } catch (const std::exception&) {
        }
        try {
            store.restoreFile("sub/r" + std::to_string(attempts) + ".bin", "agent");
        } catch (const std::exception&) {
        }
        try {
            store.createDirectory("sub/d" + std::to_string(attempts));
        } catch (const std::exception&) {
        }
        try {
            store.copyFile("notes/a.md", "sub/c" + std::to_string(attempts) + ".md",
                           VaultFileRevision::bytes("alpha\n"));
        } catch (const std::exception&) {
        }
    }
    flipper.join();
    EXPECT_EQ(flips.load(), 100000);
    EXPECT_EQ(vault.outsideDigest(), canary);
    // The digest sees regular files alone, so a directory made outside by createDirectory would
    // escape it. Counting the entries closes that gap: canary.md must be the single one.
    std::size_t outsideItems = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::recursive_directory_iterator(vault.outside))
        ++outsideItems;
    EXPECT_EQ(outsideItems, 1u);
}

}  // namespace
}  // namespace tovu
