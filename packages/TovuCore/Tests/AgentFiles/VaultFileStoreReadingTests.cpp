/*
 * Checks the reading side of the vault's file store: listing folders, waiting for files that are
 * only in the cloud, matching globs, reading line ranges and searching text. Each test builds a
 * vault in a temporary folder, opens a store on it and compares results or refusals, where a
 * refusal is a StoreError with a code and often the path it concerns. Expected values come from
 * fixed tables, from grep, or from the order and batch rules worked out in the test. The large
 * tests create just enough files to pass a bound, so their numbers must follow the store's limits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;

// Keeps the order of the entries, since many of the comparisons are about order.
std::vector<std::string> pathsOf(const std::vector<VaultFileInfo>& entries) {
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.path);
    return paths;
}

TEST(VaultFileStoreReadingTests, ListingsShowVisibleEntriesInFinderOrder) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    // ".a.md.icloud" is the placeholder of a file that is also present, so the two must give one
    // entry. ".b.md.icloud" has no such file and is listed under its real name "b.md".
    for (const std::string name : {"a.md", ".a.md.icloud", ".hidden", "Notes 10.md", "Notes 9.md", ".b.md.icloud"}) {
        testing::writeFile(root / "f" / name, "x");
    }
    std::filesystem::create_directories(root / "f" / "sub");
    std::filesystem::create_directories(root / "f" / ".git");
    std::filesystem::create_symlink("/etc", root / "f" / "link");
    const VaultFileStore store(root);
    const auto entries = store.listDirectory("f");
    // The order ignores case and compares digits as numbers: "link" comes before "Notes", and 9
    // before 10, although "1" sorts before "9" as a character.
    EXPECT_EQ(pathsOf(entries),
              (std::vector<std::string>{"f/a.md", "f/b.md", "f/link", "f/Notes 9.md", "f/Notes 10.md", "f/sub"}));
    // The link leads to a folder but is reported as a link, and it cannot be managed through the
    // store.
    EXPECT_EQ(entries[2].kind, VaultFileKind::symbolicLink);
    EXPECT_FALSE(entries[2].isManageable);
    EXPECT_EQ(entries[5].kind, VaultFileKind::directory);
    EXPECT_THROW(store.listDirectory("f/a.md"), StoreError);
    // Listed again after its names changed, as many as before, the folder is put in order anew.
    std::filesystem::remove(root / "f" / "Notes 9.md");
    // Two names go and two others come, so the folder has six visible entries both times and a
    // count alone would not reveal the change.
    std::filesystem::remove(root / "f" / "Notes 10.md");
    testing::writeFile(root / "f" / "Notes 50.md", "x");
    testing::writeFile(root / "f" / "A0.md", "x");
    EXPECT_EQ(pathsOf(store.listDirectory("f")),
              (std::vector<std::string>{"f/a.md", "f/A0.md", "f/b.md", "f/link", "f/Notes 50.md", "f/sub"}));
}

// A listing asked to describe only its first entries describes them exactly as the whole listing
// does, counts every entry and names the one after them; files, folders, links, placeholders,
// hidden names, a file and its placeholder, and names equal but for case.
TEST(VaultFileStoreReadingTests, APartlyDescribedListingNamesEveryEntryInTheSameOrder) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    for (const std::string name :
         {"a.md", ".a.md.icloud", ".hidden", "Notes 10.md", "Notes 9.md", ".b.md.icloud", "B.md", "c.md", "C.md"}) {
        // "B.md" and the placeholder for "b.md" differ only in case, as do "c.md" and "C.md", so
        // the order needs a fixed way to settle such ties.
        testing::writeFile(root / "f" / name, "x");
    }
    std::filesystem::create_directories(root / "f" / "sub");
    std::filesystem::create_symlink("/etc", root / "f" / "link");
    const VaultFileStore store(root);
    const auto whole = store.listDirectory("f");
    std::vector<std::string> names;
    // Removes the leading "f/", because the name of the next entry is given without its folder.
    for (const auto& entry : whole) names.push_back(entry.path.substr(2));
    // The values cover no entry, one, some, exactly all and more than there are.
    for (const std::size_t described :
         {std::size_t{0}, std::size_t{1}, std::size_t{4}, whole.size(), std::size_t{100}}) {
        SCOPED_TRACE(described);
        for (int round = 0; round < 2; ++round) {  // the second with the names' keys known
            // The total covers the whole folder however few entries are described.
            const auto listing = store.listDirectory("f", described);
            EXPECT_EQ(listing.total, whole.size());
            ASSERT_EQ(listing.entries.size(), std::min(described, whole.size()));
            EXPECT_TRUE(std::equal(listing.entries.begin(), listing.entries.end(), whole.begin()));
            // With 4 described, the next name is the one at index 4; with all of them described
            // there is none.
            EXPECT_EQ(listing.next, described < names.size() ? std::optional(names[described]) : std::nullopt);
        }
    }
    // Describing no entry still names the first one, here the only folder in the root.
    EXPECT_EQ(store.listDirectory("", 0).next, "f");
    EXPECT_THROW(store.listDirectory("f/a.md", 1), StoreError);
}

// A listing opens a folder named by a plain path in one step; every other path gets the answer a
// resolved path gets: what is wrong with it, named as the caller gave it. Folders large enough to
// be read in several pieces are listed whole.
TEST(VaultFileStoreReadingTests, AListingSaysWhyAPathIsNoFolderToList) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    testing::writeFile(root / "f" / "a.md", "x");
    testing::writeFile(root / ".cloud.icloud", "");
    // Leaves "f/sub" with nothing but a hidden folder in it, which makes its listing empty further
    // down.
    testing::writeFile(root / "f" / "sub" / ".hidden" / "b.md", "x");
    std::filesystem::create_symlink(root / "f", root / "inside");
    // The target does not exist, so this path is refused as missing and not as a link.
    std::filesystem::create_symlink(root / "gone", root / "dangling");
    std::filesystem::create_symlink(root / "f" / "a.md", root / "f" / "to-a");
    const VaultFileStore store(root);
    // The last field is the path the error has to carry. It is mostly the path as given, but
    // "inside/sub" is refused for the link on the way and names "inside". "cloud" exists only as
    // the placeholder of a file, so it is not a folder. The string with a NUL is given its length
    // of 5, or it would end after "f".
    const struct {
        std::string path;
        Code code;
        std::string named;
    } refused[] = {
        {"missing", Code::missing, "missing"},
        {"f/missing/deeper", Code::missing, "f/missing/deeper"},
        {"f/a.md", Code::notADirectory, "f/a.md"},
        {"f/a.md/x", Code::missing, "f/a.md/x"},
        {"f/to-a", Code::symbolicLink, "f/to-a"},
        {"inside", Code::symbolicLink, "inside"},
        {"inside/sub", Code::symbolicLink, "inside"},
        {"dangling", Code::missing, "dangling"},
        {"cloud", Code::notADirectory, "cloud"},
        {"f/sub/.hidden", Code::protectedPath, "f/sub/.hidden"},
        {"f/../f", Code::invalidPath, "f/../f"},
        {"f/./sub", Code::invalidPath, "f/./sub"},
        {"f//sub", Code::invalidPath, "f//sub"},
        {"f/", Code::invalidPath, "f/"},
        {"/f", Code::outsideVault, "/f"},
        {std::string("f\0sub", 5), Code::outsideVault, std::string("f\0sub", 5)},
    };
    for (const auto& each : refused) {
        SCOPED_TRACE(each.path);
        // A refusal must not depend on how many entries are described, so it is also expected when
        // none are.
        for (const std::size_t described : {std::size_t{0}, std::size_t{100}}) {
            try {
                store.listDirectory(each.path, described);
                // Reached only if the listing did not throw. It records the failure and lets the
                // remaining paths run.
                ADD_FAILURE() << "listed";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.code(), each.code);
                EXPECT_EQ(error.path(), each.named);
            }
        }
    }
    EXPECT_EQ(pathsOf(store.listDirectory("f/sub")), std::vector<std::string>{});
    // A single slash means the vault's root, although "/f" is refused as lying outside the vault.
    EXPECT_EQ(pathsOf(store.listDirectory("/")), pathsOf(store.listDirectory("")));

    std::vector<std::string> names;
    for (int index = 0; index < 1500; ++index) {
        // Counting from 100000 gives all numbers six digits, so the order of creation is also the
        // order of the listing. At 49 bytes a name, 1500 of them make about 73 KB.
        names.push_back(std::string(40, 'n') + std::to_string(100000 + index) + ".md");
        testing::writeFile(root / "large" / names.back(), "x");
    }
    const auto listed = store.listDirectory("large");
    // Stops here on a different size, because the loop below indexes the listing by the expected
    // names.
    ASSERT_EQ(listed.size(), names.size());
    for (std::size_t index = 0; index < names.size(); ++index) EXPECT_EQ(listed[index].path, "large/" + names[index]);
}

// Reading a file whose content is still in the cloud asks for it once and waits for it; one that
// never arrives ends the wait with notDownloaded. A search does not wait.
TEST(VaultFileStoreReadingTests, ReadsWaitForACloudOnlyFileToArrive) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    // Only the placeholders exist at first; "cloud.md" is delivered when asked for, and "never.md"
    // is not.
    testing::writeFile(root / ".cloud.md.icloud", "");
    testing::writeFile(root / ".never.md.icloud", "");
    testing::writeFile(root / "local.md", "here\n");
    std::vector<std::string> requested;
    VaultFileStoreOptions options;
    // The callback gets the path of the real file, not of its placeholder. It keeps a reference to
    // the list of requests, which therefore has to outlive the store.
    options.requestDownload = [&](const std::filesystem::path& url) {
        requested.push_back(url.filename().string());
        // The sync service brings the content down: the file appears and its placeholder goes.
        if (url.filename() == "cloud.md") {
            // The content is written before the placeholder is removed, so there is no moment at
            // which the file seems not to exist at all.
            testing::writeFile(url, "arrived\n");
            std::filesystem::remove(url.parent_path() / ".cloud.md.icloud");
        }
    };
    // This bounds the wait for "never.md", which is read twice, so the test spends about 600 ms
    // waiting.
    options.downloadWait = std::chrono::milliseconds(300);
    const VaultFileStore store(root, options);

    EXPECT_EQ(store.readText("local.md", 1, 10).content, "here\n");
    EXPECT_TRUE(requested.empty());
    // The search counts both placeholders as files it could not read, and the list of requests
    // stays empty after it.
    EXPECT_EQ(store.searchTextResult("arrived", "", std::nullopt, std::nullopt, false, false, 10).cloudOnlyFiles, 2);
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(store.readText("cloud.md", 1, 10).content, "arrived\n");
    // Gives false both when the read succeeds and when it fails with another code.
    const auto notDownloaded = [&](const std::function<void()>& read) {
        try {
            read();
        } catch (const StoreError& error) {
            return error.code() == Code::notDownloaded;
        }
        return false;
    };
    EXPECT_TRUE(notDownloaded([&] { store.readText("never.md", 1, 10); }));
    // The name is not that of a PDF, yet the answer is still that the content has not arrived.
    EXPECT_TRUE(notDownloaded([&] { store.readPDFText("never.md", 1, 100); }));
    // Each read asks once, however long it waits: one request for "cloud.md" and one for each of
    // the two reads of "never.md".
    EXPECT_EQ(requested, (std::vector<std::string>{"cloud.md", "never.md", "never.md"}));
}

TEST(VaultFileStoreReadingTests, GlobsMatchBelowTheSearchedFolder) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    for (const std::string path : {"a.md", "notes/deep/a.MD", "notes/a.md", "notes/x/y/a.md", "ab.md", "abc.md",
                                   "[ab].md", "b.md", "notes/x/b.md"}) {
        testing::writeFile(root / path, "x");
    }
    const VaultFileStore store(root);
    struct Case {
        std::string pattern, path;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"*.md",
         "",
         {"[ab].md", "a.md", "ab.md", "abc.md", "b.md", "notes/a.md", "notes/deep/a.MD", "notes/x/b.md",
          "notes/x/y/a.md"}},
        {"notes/*.md", "", {"notes/a.md"}},
        {"notes/**/a.md", "", {"notes/a.md", "notes/deep/a.MD", "notes/x/y/a.md"}},
        {"a?.md", "", {"ab.md"}},
        {"[ab].md", "", {"[ab].md"}},
        {"*.md", "notes", {"notes/a.md", "notes/deep/a.MD", "notes/x/b.md", "notes/x/y/a.md"}},
        {"notes/*.md", "notes", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathsOf(store.globFiles(c.pattern, c.path, 100)), c.found) << c.pattern << " in " << c.path;
    }
    // A limit of 0 is raised to 1.
    EXPECT_EQ(store.globFiles("*.md", "", 0).size(), 1u);
    // An empty pattern is refused, not treated as one that matches nothing.
    EXPECT_THROW(store.globFiles("", "", 10), StoreError);
}

TEST(VaultFileStoreReadingTests, ReadTextTakesLineRangesWithinBounds) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    testing::writeFile(root / "crlf.md", "one\r\ntwo\r\n");
    std::string lines;
    for (int i = 1; i <= 6; ++i) lines += "line " + std::to_string(i) + "\n";
    lines += std::string(300000, 'x') + "\nafter";
    testing::writeFile(root / "long.txt", lines);
    testing::writeFile(root / "pic.png", "x");
    testing::writeFile(root / "bad.md", std::string("\xFF", 1));
    const VaultFileStore store(root);
    const auto crlf = store.readText("crlf.md", 1, 100);
    // CR LF comes back as a plain line feed.
    EXPECT_EQ(crlf.content, "one\ntwo\n");
    // The text after the last line break counts as a line even when it is empty, so two terminated
    // lines make three.
    EXPECT_EQ(crlf.totalLines, 3);
    const auto beyond = store.readText("crlf.md", 10, 5);
    EXPECT_EQ(beyond.content, "");
    // A start beyond the end is moved to one past the last line. With the end at 3 this describes
    // an empty range, and it is not an error.
    EXPECT_EQ(beyond.startLine, 4);
    EXPECT_EQ(beyond.endLine, 3);
    EXPECT_FALSE(beyond.isTruncated);
    try {
        store.readText("long.txt", 7, 10);
        FAIL();
    } catch (const StoreError& error) {
        // The error names the line as well as the file, because reading from another line of the
        // same file can succeed.
        EXPECT_EQ(error.path(), "long.txt line 7");
        EXPECT_EQ(error.limit(), 262144);
    }
    const auto sixth = store.readText("long.txt", 6, 10);
    EXPECT_EQ(sixth.content, "line 6");
    EXPECT_TRUE(sixth.isTruncated);
    // The revision belongs to the whole file, not to the lines returned.
    EXPECT_EQ(sixth.revision, VaultFileRevision::bytes(lines));
    // The extension "png" is refused although the content is plain text, and "bad.md" is refused
    // because a lone FF byte is not valid UTF-8.
    EXPECT_THROW(store.readText("pic.png", 1, 1), StoreError);
    EXPECT_THROW(store.readText("bad.md", 1, 1), StoreError);
}

TEST(VaultFileStoreReadingTests, SearchEqualsGrepWithinItsBounds) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    for (int i = 0; i < 40; ++i) {
        std::string text;
        // A line matches where its number modulo 7 equals the file's number modulo 5. Over 30
        // lines that gives 5 matches for remainders 0 and 1 and 4 for the others, so 40 files hold
        // 8 times 22, or 176, which is below the limit of 500.
        for (int line = 0; line < 30; ++line) text += (line % 7 == i % 5 ? "the Needle here\n" : "hay\n");
        testing::writeFile(root / ("d" + std::to_string(i % 4)) / ("n" + std::to_string(i) + ".md"), text);
    }
    // These three files hold the word but must stay out of a search of the whole vault: two for
    // their folders, the last for its extension.
    testing::writeFile(root / "Recordings" / "r.md", "needle in machinery\n");
    testing::writeFile(root / "Chats" / "c.md", "needle in chats\n");
    testing::writeFile(root / "skip.png", "needle");
    const VaultFileStore store(root);
    const auto result = store.searchTextResult("needle", "", std::nullopt, std::nullopt, false, false, 500);
    // grep is told to leave out the same folders and to read only ".md" files, so both sides cover
    // the same 40 files. Its count ends with a line break, which the comparison adds to the other
    // side.
    const auto grep =
        testing::runCommand(
            "cd '" + root.string() +
            "' && grep -rniF needle --include='*.md' --exclude-dir=Recordings --exclude-dir=Chats . | wc -l")
            .output;
    EXPECT_EQ(std::to_string(result.matches.size()) + "\n", grep);
    EXPECT_EQ(result.filesSearched, 40);
    EXPECT_FALSE(result.isTruncated);
    EXPECT_EQ(result.skippedFolders, (std::vector<std::string>{"Chats", "Recordings"}));
    const auto limited = store.searchTextResult("needle", "", std::nullopt, std::nullopt, false, false, 3);
    EXPECT_EQ(limited.matches.size(), 3u);
    EXPECT_TRUE(limited.isTruncated);
    // Reaching the limit on matches cuts the result but is reported apart from reaching the bound
    // on what may be read.
    EXPECT_FALSE(limited.stoppedAtReadBound);
    // A folder that is otherwise skipped is searched when it is itself the place to search, and
    // then it is not listed as skipped.
    const auto inChats = store.searchTextResult("needle", "Chats", std::nullopt, std::nullopt, false, false, 10);
    EXPECT_EQ(inChats.matches.size(), 1u);
    EXPECT_TRUE(inChats.skippedFolders.empty());
    // A file named directly is read even inside a skipped folder. "d0" exists, but it is a folder
    // and not a file, so it is returned among the missing paths.
    const auto named = store.searchTextResult(
        "needle", "", std::vector<std::string>{"Recordings/r.md", "d0/none.md", "d0"}, std::nullopt, false, true, 10);
    EXPECT_EQ(named.matches.size(), 1u);
    EXPECT_EQ(named.missingPaths, (std::vector<std::string>{"d0/none.md", "d0"}));
    // A path leading out of the vault makes the whole search fail and is not merely listed as
    // missing.
    EXPECT_THROW(
        store.searchTextResult("needle", "", std::vector<std::string>{"../x.md"}, std::nullopt, false, true, 10),
        StoreError);
    const auto globbed = store.searchTextResult("needle", "", std::nullopt, std::string("d1/*.md"), false, false, 500);
    for (const auto& match : globbed.matches) EXPECT_EQ(match.path.rfind("d1/", 0), 0u);
    // The parenthesis is never closed, so as an expression the query is invalid, and that is an
    // error, not an empty result.
    EXPECT_THROW(store.searchTextResult("(", "", std::nullopt, std::nullopt, true, false, 10), StoreError);
    const auto regex = store.searchTextResult("^the N", "", std::nullopt, std::nullopt, true, true, 500);
    // The lines with the word in those 40 files all begin with "the Needle", so this
    // case-sensitive expression finds the same number.
    EXPECT_EQ(regex.matches.size(), result.matches.size());
}

// However many files are read at once, a search reports what reading its batches of 16 in turn
// gives: the first matches in candidate order (newest first, then by path) and the files of the
// batches read up to the one where the limit was reached.
TEST(VaultFileStoreReadingTests, SearchResultsFollowTheCandidateOrderAndBatches) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        const auto path = "d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md";
        testing::writeFile(root / path, "hay\nthe needle " + std::to_string(i) + "\nhay\nNEEDLE again\n");
        paths.push_back(path);
    }
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Equal times leave only the path to decide the order, whatever order the files were written
    // in.
    for (const auto& path : paths) std::filesystem::last_write_time(root / path, when);
    // The newest file comes first whatever its name.
    std::filesystem::last_write_time(root / "d3/n10.md", when + std::chrono::minutes(5));
    // Builds the expected order: all by path, then the newest file taken out and put in front.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::find(paths.begin(), paths.end(), "d3/n10.md"));
    paths.insert(paths.begin(), "d3/n10.md");
    const VaultFileStore store(root);
    for (const int limit : {1, 20, 33, 500}) {
        const auto result = store.searchTextResult("needle", "", std::nullopt, std::nullopt, false, false, limit);
        ASSERT_EQ(result.matches.size(), static_cast<std::size_t>(std::min(limit, 500))) << limit;
        for (std::size_t index = 0; index < result.matches.size(); ++index) {
            // Two matches a file mean that matches 0 and 1 belong to the first path, 2 and 3 to
            // the second, and so on.
            EXPECT_EQ(result.matches[index].path, paths[index / 2]) << limit;
            EXPECT_EQ(result.matches[index].line, index % 2 == 0 ? 2 : 4) << limit;
        }
        // Rounded up, because an odd limit ends in the middle of a file: 33 matches need 17 files.
        const int filesWithMatches = (limit + 1) / 2;
        // Rounds up to whole batches of 16: a limit of 20 needs 10 files and reads 16, 33 needs 17
        // and reads 32, and 500 needs 250 and reads 256.
        EXPECT_EQ(result.filesSearched, std::min(300, (filesWithMatches + 15) / 16 * 16)) << limit;
        // Holds even for a limit of 500, since the vault has 600 matches.
        EXPECT_TRUE(result.isTruncated) << limit;
        EXPECT_FALSE(result.stoppedAtReadBound);
    }
    // The same search as an expression has to follow the same batches.
    const auto all = store.searchTextResult("needle", "", std::nullopt, std::nullopt, true, false, 500);
    EXPECT_EQ(all.matches.size(), 500u);
    EXPECT_EQ(all.filesSearched, 256);
    // The numbers in the files go up to 299, so nothing has a 7 followed by three more digits.
    // With no match to stop it, the search reads all 300 files and is complete.
    const auto none = store.searchTextResult("needle 7\\d{3}", "", std::nullopt, std::nullopt, true, true, 500);
    EXPECT_TRUE(none.matches.empty());
    EXPECT_EQ(none.filesSearched, 300);
    EXPECT_FALSE(none.isTruncated);
}

TEST(VaultFileStoreReadingTests, SearchStopsAtItsReadBounds) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    // Ten files more than a single search will read, spread over folders of at most 500.
    for (int i = 0; i < 5010; ++i)
        testing::writeFile(root / ("f" + std::to_string(i / 500)) / (std::to_string(i) + ".txt"), "x\n");
    const VaultFileStore store(root);
    const auto result = store.searchTextResult("needle", "", std::nullopt, std::nullopt, false, false, 10);
    EXPECT_EQ(result.filesSearched, 5000);
    EXPECT_TRUE(result.stoppedAtReadBound);
    // Nothing was found, but ten files were left unread, so the result must not pass for a
    // complete one.
    EXPECT_TRUE(result.isTruncated);
    testing::TemporaryDirectory big;
    // With the line break added below, each file is exactly 4 MiB.
    const std::string fourMiB(4 * 1048576 - 1, 'y');
    for (int i = 0; i < 17; ++i) testing::writeFile(big / "vault" / (std::to_string(i) + ".txt"), fourMiB + "\n");
    const VaultFileStore bigStore(big / "vault");
    const auto bounded = bigStore.searchTextResult("needle", "", std::nullopt, std::nullopt, false, false, 10);
    // Sixteen files of 4 MiB make 64 MiB, so here the amount of data ends the search long before
    // the number of files would.
    EXPECT_EQ(bounded.filesSearched, 16);
    EXPECT_TRUE(bounded.stoppedAtReadBound);
}

// A text file over the per-file bound is not read, and the result names it, whether it was named
// in paths or met in the walk; one of exactly the bound is read.
TEST(VaultFileStoreReadingTests, FilesOverTheSizeBoundAreNamedNotSilentlyLeftOut) {
    testing::TemporaryDirectory folder;
    const auto root = folder / "vault";
    const std::string needle = "needle\n";
    // The size is exact: 7 bytes of "needle" and its line break, then the filler, then one last
    // line break. For 100 bytes that is 7, 92 and 1.
    const auto filled = [&](std::int64_t bytes) {
        return needle + std::string(static_cast<std::size_t>(bytes) - needle.size() - 1, 'y') + "\n";
    };
    testing::writeFile(root / "Exact.md", filled(VaultFileStore::maximumSearchFileBytes));
    testing::writeFile(root / "Deep/Over.md", filled(VaultFileStore::maximumSearchFileBytes + 1));
    testing::writeFile(root / "Over.txt", filled(VaultFileStore::maximumSearchFileBytes + 1));
    // A file that is no text by its extension is not reported as too large in either case.
    testing::writeFile(root / "Over.png", filled(VaultFileStore::maximumSearchFileBytes + 1));
    const VaultFileStore store(root);
    const struct {
        const char* name;
        std::optional<std::vector<std::string>> paths;
        std::vector<std::string> tooLarge;
    } cases[] = {
        {"walked", std::nullopt, {"Deep/Over.md", "Over.txt"}},
        {"named",
         std::vector<std::string>{"Over.txt", "Exact.md", "Over.png", "Over.txt", "Deep/Over.md"},
         {"Over.txt", "Deep/Over.md"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = store.searchTextResult("needle", "", c.paths, std::nullopt, false, false, 10);
        // Stops the test on a different count, because the next check reads the first match.
        ASSERT_EQ(result.matches.size(), 1u);
        EXPECT_EQ(result.matches[0].path, "Exact.md");
        EXPECT_EQ(result.tooLargeFiles, c.tooLarge);
        // Files passed over for their size do not count as searched.
        EXPECT_EQ(result.filesSearched, 1);
    }
}

}  // namespace
}  // namespace tovu
