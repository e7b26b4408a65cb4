/*
 * Exercises an on-disk picture cache in real temporary folders: one file per key, named by the
 * key's SHA-256 digest, with the file's modification time serving as its age. The tests cover
 * writing and reading back, the daily limit on revalidation, two processes writing the same key,
 * and the sweep that trims the folder by size. Failing to store or find a picture shows up as an
 * absent value and not as an error.
 */
#include "TovuMarkdown/Links/MarkdownRemoteImageCache.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tovu {
namespace {

// What coreutils make of the key, so the file names are checked against an outside digest.
std::string sha256sumOf(const std::string& key, const std::filesystem::path& folder) {
    // The key goes through a file, so characters such as `&` and `?` never reach the shell. The
    // file sits beside the cache folder and not in it, where it would upset the count of entries.
    const auto keyFile = folder / "key";
    testing::writeFile(keyFile, key);
    const std::string command = "sha256sum < '" + keyFile.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // Only the 64 hex digits are read, not the file name printed after them, and the zeroed 65th
    // byte ends the string.
    char digest[65] = {};
    EXPECT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    return digest;
}

// Backdates a file, so that tests can set ages without waiting.
void setModified(const std::filesystem::path& file, int secondsAgo) {
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST(MarkdownRemoteImageCache, storesEachKeysBytesUnderItsDigest) {
    testing::TemporaryDirectory temporary;
    const auto folder = temporary / "caches" / "RichLinkImages";
    MarkdownRemoteImageCache cache(folder);
    // Creating the cache object touches no disk; the folder appears with the first write.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(cache.read("https://a.example/x.png"), std::nullopt);

    const std::string keys[] = {"https://a.example/x.png", "https://A.example/x.png", " https://a.example/x.png",
                                "https://a.example/Ünïcode?q=1&r=%20"};
    // The length is given because the bytes end in two zeros, which a plain C string would lose.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0", 10);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        // The bytes grow with every key, so a file written under the wrong name would not match
        // what is expected.
        bytes += key;
        // Two seconds of slack allow for file systems that store times more coarsely than the
        // clock reports them.
        const auto before = Date::now().addingSeconds(-2);
        cache.write(bytes, key);
        const auto file = folder / sha256sumOf(key, temporary.path());
        EXPECT_EQ(testing::readFile(file), bytes);
        const auto hit = cache.read(key);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->data, bytes);
        EXPECT_GE(hit->storedAt.secondsSince(before), 0);
        EXPECT_EQ(cache.storedData(key), bytes);
        // Only the owner may read or write a stored picture, and the folder below is closed to
        // others too.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Every key has a file of its own: letter case and spaces count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);

    // An empty file reads as absent; a later write replaces it.
    cache.write("", keys[0]);
    EXPECT_EQ(cache.read(keys[0]), std::nullopt);
    EXPECT_EQ(cache.storedData(keys[0]), std::nullopt);
    cache.write("again", keys[0]);
    EXPECT_EQ(cache.storedData(keys[0]), "again");

    // The folder deleted between writes is made again; a folder that cannot be made is no error.
    std::filesystem::remove_all(folder);
    cache.write("back", keys[1]);
    EXPECT_EQ(cache.storedData(keys[1]), "back");
    testing::writeFile(temporary / "blocked", "a file where the folder should be");
    // The parent is a regular file, so the folder cannot be created. The write must then pass
    // quietly and the read find nothing.
    MarkdownRemoteImageCache blocked(temporary / "blocked" / "RichLinkImages");
    blocked.write("bytes", keys[1]);
    EXPECT_EQ(blocked.read(keys[1]), std::nullopt);
}

TEST(MarkdownRemoteImageCache, grantsOneRevalidationPerKeyPerDayOfStalePicturesOnly) {
    // The folder does not exist, which shows that claims are decided without looking at stored
    // files; the caller passes in the stored time.
    MarkdownRemoteImageCache cache("/nonexistent/never-touched");
    const auto stored = Date::fromUnix(1'000'000);
    const auto day = MarkdownRemoteImageCache::timeToLive;
    struct Step {
        const char* key;
        Date storedAt;
        double now;  // seconds after `stored`
        bool granted;
    };
    // A claim needs two things: a picture more than a day old and no granted claim for the key
    // within the last day. The steps share the cache's record of claims, so their order matters:
    // the grant at day + 0.001 is what blocks "a" until 2 * day + 0.001.
    const Step steps[] = {
        {"a", stored, day, false},             // exactly a day old is still fresh, and records nothing
        {"a", stored, day + 0.001, true},      // a moment older is stale
        {"a", stored, day + 1, false},         // one attempt a day
        {"A", stored, day + 1, true},          // per key, case and all
        {"a", stored, 2 * day, false},         // less than a day after the attempt
        {"a", stored, 2 * day + 0.001, true},  // exactly a day after it no longer blocks
        {"a", stored.addingSeconds(2 * day), 2 * day + 10, false},  // a fresh write: fresh again
        {"b", Date::distantPast(), 0, true},                        // unreadable times are stale
        {"b", Date::distantPast(), 1, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.key << " at +" << step.now);
        EXPECT_EQ(cache.claimRevalidation(step.key, step.storedAt, stored.addingSeconds(step.now)), step.granted);
    }
}

TEST(MarkdownRemoteImageCache, twoProcessesWritingOneKeyLeaveOneWholeFile) {
    testing::TemporaryDirectory temporary;
    MarkdownRemoteImageCache cache(temporary / "images");
    // The two contents differ in letter and length, so a mixture, a cut file or a short write over
    // a longer one equals neither.
    const std::string first(3 << 20, 'a');
    const std::string second(2 << 20, 'b');
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            for (int round = 0; round < 20; ++round) cache.write(i == 0 ? first : second, "https://x.example/p.jpg");
            // Ends the child on the spot. Returning would carry on with the test in a second
            // process, and a normal exit would flush output buffers copied from the parent.
            _exit(0);
        }
    }
    for (int round = 0; round < 200; ++round) {
        const auto seen = cache.storedData("https://x.example/p.jpg");
        // Nothing stored yet is acceptable, since the reader may be ahead of the first write.
        if (seen) {
            ASSERT_TRUE(*seen == first || *seen == second) << "a torn file of " << seen->size() << " bytes";
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        // Both writers must be done before the final look, or a file still being written could be
        // counted below.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto final = cache.storedData("https://x.example/p.jpg");
    ASSERT_TRUE(final.has_value());
    EXPECT_TRUE(*final == first || *final == second);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporary / "images"), {}), 1);
}

TEST(MarkdownRemoteImageCache, sweepDeletesTheOldestBeyondTheLimit) {
    testing::TemporaryDirectory temporary;
    MarkdownRemoteImageCache cache(temporary / "images");
    // Keys written newest last; ages 50, 40, 30, 20, 10 seconds; 100 bytes each.
    for (int i = 0; i < 5; ++i) cache.write(std::string(100, static_cast<char>('0' + i)), "key" + std::to_string(i));
    // Five quick writes could end up with equal times, so the ages are set by hand to give the
    // sweep a clear order.
    for (int i = 0; i < 5; ++i)
        setModified(temporary / "images" / platform::sha256Hex("key" + std::to_string(i)), 50 - 10 * i);
    cache.sweep(1000);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(cache.read("key" + std::to_string(i))) << i;
    // The files hold 500 bytes together. Removing two leaves 300, still above 250, so the third
    // oldest goes as well and 200 bytes remain.
    cache.sweep(250);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache.read("key" + std::to_string(i))) << i;
    EXPECT_EQ(cache.storedData("key3"), std::string(100, '3'));
    EXPECT_EQ(cache.storedData("key4"), std::string(100, '4'));
    // A missing folder is nothing to sweep.
    MarkdownRemoteImageCache(temporary / "none").sweep(0);
}

TEST(MarkdownRemoteImageCache, sharedFolderFollowsTheCachesFolder) {
    testing::TemporaryDirectory temporary;
    const char* old = std::getenv("XDG_CACHE_HOME");
    // Copied because the pointer from getenv may no longer be valid after setenv. Afterwards `old`
    // is only compared with null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", temporary.path().c_str(), 1);
    EXPECT_EQ(MarkdownRemoteImageCache::sharedDirectory(), temporary / "app.tovu" / "RichLinkImages");
    if (old) {
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace tovu
