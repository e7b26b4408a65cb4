/*
 * Checks how a file name is numbered until it is free, first as plain text and then on disk. The
 * text tests call numberedName and fittedName and look at where the number goes and what a long
 * name gives up for it. The disk tests run writeToFreeName, moveToFreeName and claimFreeName in
 * temporary folders and compare the returned path with the files found there. The last test races
 * threads over one name, so looking for a free name and taking it must not be two separate steps.
 */
#include "TovuPlatform/fs/FreeNames.h"

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Graphemes.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <set>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Number 1 means the plain name, so numbering starts at 2. Only the last dot splits off an
// extension, and a dot that starts or ends the name does not count: ".png" becomes ".png 2" and
// "Plan." becomes "Plan. 2", while ".config.json" still splits before ".json".
TEST(FreeNames, NumberGoesBeforeTheLastExtension) {
    struct Case {
        const char* name;
        unsigned number;
        NameNumbering numbering;
        const char* expected;
    };
    const Case cases[] = {
        {"Plan.md", 1, NameNumbering::beforeExtension, "Plan.md"},
        {"Plan.md", 2, NameNumbering::beforeExtension, "Plan 2.md"},
        {"photo.jpg", 13, NameNumbering::beforeExtension, "photo 13.jpg"},
        {"archive.tar.gz", 2, NameNumbering::beforeExtension, "archive.tar 2.gz"},
        {".png", 2, NameNumbering::beforeExtension, ".png 2"},
        {".config.json", 2, NameNumbering::beforeExtension, ".config 2.json"},
        {"README", 3, NameNumbering::beforeExtension, "README 3"},
        {"Plan.", 2, NameNumbering::beforeExtension, "Plan. 2"},
        {"Plan.md", 2, NameNumbering::afterName, "Plan.md 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numberedName(c.name, c.number, c.numbering), c.expected) << c.name << " " << c.number;
    }
}

// A name that fills the limit still numbers on: the stem gives way at a character boundary, the
// number and extension stay, and no stem is cut to nothing, not even one of a single character
// longer than the room (a letter with 125 combining marks, 251 bytes).
TEST(FreeNames, LongNamesNumberWithinTheLimitAndKeepAStem) {
    std::string cjk;
    for (int i = 0; i < 85; ++i) cjk += "\xE6\xBC\xA2";  // 漢, 255 bytes
    std::string oneGrapheme = "e";
    for (int i = 0; i < 125; ++i) oneGrapheme += "\xCC\x81";
    // Each round adds a one-byte letter and a two-byte combining accent, so 85 rounds give exactly
    // 255 bytes, and a cut at an arbitrary byte could part a letter from its accent.
    std::string nfd;
    while (nfd.size() + 3 <= 255) nfd += "e\xCC\x81";
    struct Case {
        const char* what;
        std::string stem, extension;
    };
    const Case cases[] = {
        {"255 ASCII bytes", std::string(255, 'x'), ""},
        {"a 248-byte stem", std::string(248, 'x'), ".webp"},
        {"255 bytes of CJK", cjk, ".md"},
        {"decomposed accents", nfd, ".pdf"},
        {"one long character", oneGrapheme, ".pdf"},
        {"one long character, no extension", oneGrapheme, ""},
        {"a 300-byte extension", "Plan", "." + std::string(299, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> names;
        // Running past 9 makes the suffix grow from two bytes to three, so the stem has to be cut
        // again within one series.
        for (unsigned number = 1; number <= 12; ++number) {
            const std::string name = numberedName(c.stem + c.extension, number);
            const std::string suffix = number == 1 ? "" : " " + std::to_string(number);
            EXPECT_LE(name.size(), largestNameBytes) << number;
            names.insert(name);
            // Without a suffix the stem ends at the first dot after position 0, or at the end of
            // the name when there is none. With one, the last match of the suffix marks the end.
            const std::size_t stemEnd = suffix.empty() ? name.find('.', 1) : name.rfind(suffix);
            const std::string stem = name.substr(0, stemEnd);
            ASSERT_FALSE(stem.empty()) << name;
            EXPECT_TRUE(c.stem.starts_with(stem)) << name;
            // The letter takes one byte and each mark two, so an odd length means that no mark was
            // split. A grapheme boundary cannot be asked for here, because any cut of this stem
            // falls inside its one character.
            if (c.stem == oneGrapheme) {
                // Inside the one character, but between its code points.
                EXPECT_EQ(stem.size() % 2, 1u) << name;
            } else {
                EXPECT_TRUE(isGraphemeBoundary(c.stem, stem.size())) << name;
            }
            // The 300-byte extension cannot fit in a name of 255 bytes, so that case is held only
            // to the length, stem and distinctness checks.
            if (c.extension.size() < 200) {
                EXPECT_TRUE(name.ends_with(suffix + c.extension)) << name;
            }
        }
        EXPECT_EQ(names.size(), 12u);
    }
    // The suffix and extension take 7 bytes and the letter 1, which leaves 247 bytes for marks.
    // 123 marks fit, so the name has 1 + 246 + 7 = 254 bytes, and the last free byte stays unused
    // because a mark needs two.
    EXPECT_EQ(fittedName(oneGrapheme, " 12", ".pdf").size(), 1 + 2 * ((255 - 7 - 1) / 2) + 7);

    // On disk: a 248-byte stem taken a dozen times, as twelve same-named pictures of one share.
    TemporaryDirectory folder;
    // The name has 253 bytes. Numbers 2 to 9 bring it to exactly 255, while 10 to 12 would make
    // 256, so the stem must lose a byte there.
    const std::string picture = std::string(248, 'X') + ".webp";
    std::set<fs::path> written;
    for (int copy = 0; copy < 12; ++copy) written.insert(writeToFreeName(folder.path(), picture, "picture"));
    EXPECT_EQ(written.size(), 12u);
    EXPECT_TRUE(written.contains(folder / picture));
}

TEST(FreeNames, WritesTakeTheNextFreeNameAndSkipNamesHeldElsewhere) {
    TemporaryDirectory folder;
    EXPECT_EQ(writeToFreeName(folder.path(), "photo.jpg", "1"), folder / "photo.jpg");
    EXPECT_EQ(writeToFreeName(folder.path(), "photo.jpg", "2"), folder / "photo 2.jpg");
    EXPECT_EQ(readFile(folder / "photo.jpg"), "1");
    EXPECT_EQ(readFile(folder / "photo 2.jpg"), "2");

    FreeNameOptions options;
    // No file called "photo 3.jpg" exists in the folder, so only this predicate can make the
    // search pass over number 3 and settle on 4.
    options.alsoTaken = [](std::string_view name) { return name == "photo 3.jpg"; };
    EXPECT_EQ(writeToFreeName(folder.path(), "photo.jpg", "4", 0600, options), folder / "photo 4.jpg");
    EXPECT_EQ(itemInfo(folder / "photo 4.jpg").permissions, 0600u);

    // A folder holding the name counts as taken too.
    fs::create_directory(folder / "Plan.md");
    writeFile(folder / "incoming", "moved");
    EXPECT_EQ(moveToFreeName(folder / "incoming", folder.path(), "Plan.md"), folder / "Plan 2.md");
    EXPECT_EQ(readFile(folder / "Plan 2.md"), "moved");
    // An iterator equal to the end iterator means an empty folder: the item was not moved into the
    // folder that holds its wanted name.
    EXPECT_EQ(fs::directory_iterator(folder / "Plan.md"), fs::directory_iterator());
}

// Into a folder held open, the item lands in that folder even once its path names another.
TEST(FreeNames, AMoveIntoAHeldFolderLandsThereWhateverItsPathBecomes) {
    TemporaryDirectory folder;
    writeFile(folder / "Held" / "Plan.md", "taken");
    writeFile(folder / "incoming", "moved");
    // The descriptor refers to the folder itself and not to its path, so it still leads there
    // after the rename below.
    const FileDescriptor held(::open((folder / "Held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held);
    fs::rename(folder / "Held", folder / "Renamed");
    fs::create_directory(folder / "Held");

    // The number 2 shows that the search looked in the held folder, where "Plan.md" is taken; the
    // new "Held" is empty and would have given the plain name. The returned path is built on the
    // folder path passed in, although the file now lies under "Renamed".
    EXPECT_EQ(moveToFreeName(folder / "incoming", held.get(), folder / "Held", "Plan.md"),
              folder / "Held" / "Plan 2.md");
    EXPECT_EQ(readFile(folder / "Renamed" / "Plan 2.md"), "moved");
    EXPECT_EQ(readFile(folder / "Renamed" / "Plan.md"), "taken");
    EXPECT_TRUE(fs::is_empty(folder / "Held"));
    EXPECT_THROW(moveToFreeName(folder / "absent", held.get(), folder / "Held", "a.md"), FileError);
}

// A missing target folder or source gives an error that no other number could cure, so it has to
// reach the caller instead of starting another try. The folder must also be left empty.
TEST(FreeNames, AFailedClaimOtherThanTakenEndsTheSearch) {
    TemporaryDirectory folder;
    EXPECT_THROW(writeToFreeName(folder / "missing", "a.md", "x"), FileError);
    EXPECT_THROW(moveToFreeName(folder / "absent", folder.path(), "a.md"), FileError);
    EXPECT_EQ(fs::directory_iterator(folder.path()), fs::directory_iterator());
}

// Sixteen threads claim the same name at once, each in the three ways a name is claimed; every
// thread must end with a file of its own holding its own bytes.
TEST(FreeNames, SixteenConcurrentClaimsGetSixteenDistinctFiles) {
    constexpr int threadCount = 16;
    enum class Way { write, move, createExclusively };
    for (Way way : {Way::write, Way::move, Way::createExclusively}) {
        TemporaryDirectory folder;
        for (int i = 0; i < threadCount; ++i) {
            writeFile(folder / "incoming" / std::to_string(i), "thread " + std::to_string(i));
        }
        // Sized before the threads start, so each thread writes its own element and needs no lock.
        std::vector<fs::path> claimed(threadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference, which holds because all threads are joined before these
            // variables go out of scope.
            threads.emplace_back([&, i] {
                std::string bytes = "thread " + std::to_string(i);
                switch (way) {
                    case Way::write:
                        claimed[i] = writeToFreeName(folder.path(), "Note.md", bytes);
                        break;
                    case Way::move:
                        claimed[i] = moveToFreeName(folder / "incoming" / std::to_string(i), folder.path(), "Note.md");
                        break;
                    case Way::createExclusively:
                        // The callback returns true once it holds the path and false when the name
                        // is taken, which sends claimFreeName on to the next number. Other errors
                        // are rethrown, since reporting them as taken would keep the search going.
                        claimed[i] = claimFreeName(folder.path(), "Note.md", [&](const fs::path& path) {
                            try {
                                createFileExclusively(path, bytes);
                                return true;
                            } catch (const FileError& error) {
                                if (error.code() != FileErrorCode::alreadyExists) {
                                    throw;
                                }
                                return false;
                            }
                        });
                        break;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::set<fs::path> distinct(claimed.begin(), claimed.end());
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount));
        EXPECT_TRUE(distinct.contains(folder / "Note.md"));
        // Sixteen claims on an empty series should use the numbers without gaps, from the plain
        // name up to 16.
        EXPECT_TRUE(distinct.contains(folder / "Note 16.md"));
        for (int i = 0; i < threadCount; ++i) {
            EXPECT_EQ(readFile(claimed[i]), "thread " + std::to_string(i));
        }
        int files = 0;
        // The listing does not descend, and "incoming" is a folder, so the sources inside it are
        // not counted. A leftover temporary file would raise the count above sixteen.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, threadCount) << "no pending files remain";
    }
}

}  // namespace
}  // namespace tovu::platform
