/*
 * Builds zip archives with ZipArchiveWriter and has unzip, 7z, bsdtar and Python's zipfile read
 * them back. The tests feed the writer bytes or files, collect its output as a string or through a
 * sink, save it in a temporary folder and mostly hand it to expectSound, which holds the rules
 * common to these archives. Other checks cover DOS timestamps, the limits on sizes and counts,
 * source files that change during the copy, and memory use. The fixture changes the time zone of
 * the whole process, and the dates made by local() rely on it.
 */
#include "TovuCore/Export/ZipArchiveWriter.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

// Local times in a zone with summer time, so that a writer using UTC would be caught.
class ZipArchiveWriterTests : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so TZ is already set when tzset() reads it.
    ZipArchiveWriterTests() { ::tzset(); }
    ~ZipArchiveWriterTests() override {
        // Members would otherwise be destroyed after this body, and tzset() would read the Berlin
        // setting once more and leave it in force for later tests.
        zone_.reset();
        ::tzset();
    }

    // Turns a wall-clock time in the fixture's zone into a Date. It is static but depends on TZ,
    // so it gives Berlin times only while a fixture is alive.
    static Date local(int year, int month, int day, int hour, int minute, int second) {
        std::tm parts{};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // -1 lets mktime work out whether summer time applies; 0 would shift July dates by an
        // hour.
        parts.tm_isdst = -1;
        return Date::fromUnix(static_cast<double>(::mktime(&parts)));
    }

    // The same seed gives the same bytes on each run. Such noise does not shrink when deflated, so
    // it serves as data that must be stored as it is.
    static std::string randomBytes(std::size_t count, unsigned seed) {
        std::mt19937 generator(seed);
        std::string bytes(count, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
        return bytes;
    }

    // Every outside reader must accept the archive; python checks each entry's header fields.
    // unzip warns about an empty archive and cannot take names beyond its own 4 KiB limit.
    enum class Unzip { reads, warnsEmpty, skipped };
    static void expectSound(const fs::path& archive, const std::string& pythonChecks = "", Unzip unzip = Unzip::reads) {
        const std::string quoted = "'" + archive.string() + "'";
        if (unzip != Unzip::skipped) {
            const auto tested = runCommand("unzip -tqq " + quoted + " 2>&1");
            if (unzip == Unzip::reads) {
                EXPECT_TRUE(tested.succeeded) << tested.output;
            } else {
                // For an empty archive the warning text is checked in place of success.
                EXPECT_NE(tested.output.find("zipfile is empty"), std::string::npos) << tested.output;
            }
        }
        for (const std::string& command : {"7z t -bso0 -bsp0 " + quoted, "bsdtar -tf " + quoted + " >/dev/null"}) {
            EXPECT_TRUE(runCommand(command + " 2>&1").succeeded) << command;
        }
        // The flags are compared as a whole: bit 11 marks UTF-8 names, and bit 3, which would put
        // the sizes behind the data, must be clear. A failed assert ends the script, so "sound"
        // appears only when all checks held. pythonChecks is pasted in as source, can use z, and
        // must end with a newline. Quoting 'EOF' keeps the shell from expanding anything in the
        // script.
        const auto checked =
            runCommand("/usr/bin/python3 - " + quoted +
                       " <<'EOF'\n"
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "for i in z.infolist():\n"
                       "    assert i.flag_bits == 0x0800, (i.filename, i.flag_bits)\n"
                       "    assert i.create_version == 20 and i.extract_version == 20, i.filename\n"
                       "    assert i.create_system == 0 and i.extra == b'' and i.external_attr == 0\n" +
                       pythonChecks + "print('sound')\nEOF");
        EXPECT_EQ(checked.output, "sound\n") << archive;
    }

    testing::TemporaryDirectory folder_;

private:
    // Optional so that the destructor can end it before the other members go.
    std::optional<testing::ScopedEnvironment> zone_{
        std::in_place, std::vector<std::pair<std::string, std::optional<std::string>>>{{"TZ", "Europe/Berlin"}}};
};

TEST_F(ZipArchiveWriterTests, byteEntriesAreDeflatedOnlyWhenSmallerAndReadBackByEveryReader) {
    // The line has 31 bytes, so the loop stops after 646 of them, at 20,026 bytes.
    const std::string text = [] {
        std::string repeated;
        while (repeated.size() < 20000) repeated += "The same line again and again.\n";
        return repeated;
    }();
    const std::string noise = randomBytes(65536, 7);
    const auto bytes = ZipArchiveWriter::archive(
        {{"Note/", ""}, {"Note/Café.txt", text}, {"Note/picture.jpg", noise}, {"empty.txt", ""}},
        local(2024, 3, 5, 13, 45, 59));
    testing::writeFile(folder_ / "a.zip", bytes);
    // Each triple holds method, packed size and full size, with None for "smaller than the
    // original". Method 8 is deflate and 0 is stored, so the text must shrink while the noise, the
    // folder and the empty file stay as they are. The seconds read 58 and not 59 because DOS times
    // count in steps of two.
    expectSound(folder_ / "a.zip",
                "import zlib\n"
                "expected = {'Note/': (0, 0, 0), 'Note/Café.txt': (8, None, " +
                    std::to_string(text.size()) +
                    "),\n"
                    "            'Note/picture.jpg': (0, 65536, 65536), 'empty.txt': (0, 0, 0)}\n"
                    "assert [i.filename for i in z.infolist()] == list(expected)\n"
                    "for i in z.infolist():\n"
                    "    method, packed, size = expected[i.filename]\n"
                    "    assert i.compress_type == method and i.file_size == size, i.filename\n"
                    "    assert packed is None and i.compress_size < size or i.compress_size == packed, i.filename\n"
                    "    assert i.CRC == zlib.crc32(z.read(i)), i.filename\n"
                    "    assert i.date_time == (2024, 3, 5, 13, 45, 58), i.date_time\n"
                    "assert len(z.getinfo('Note/Café.txt').orig_filename.encode()) == 14\n");
    // The two-byte "é" counts twice in the name length.
    EXPECT_EQ(bytes.substr(30 + 5 + 26, 2), std::string("\x0e\x00", 2));
    const auto info = runCommand("zipinfo -v '" + (folder_ / "a.zip").string() + "'");
    EXPECT_NE(info.output.find("file system or operating system of origin:      MS-DOS, OS/2 or NT FAT"),
              std::string::npos);
    EXPECT_EQ(info.output.find("extended local header:                          yes"), std::string::npos);
    // Finding no "yes" would also hold if zipinfo printed nothing, so the "no" is required as
    // well.
    EXPECT_NE(info.output.find("extended local header:                          no"), std::string::npos);
    EXPECT_NE(info.output.find("file last modified on (DOS date/time):          2024 Mar 5 13:45:58"),
              std::string::npos);

    // Extracted files equal their sources. Debian's unzip turns the name of an entry made on
    // MS-DOS through the OEM code page whatever flag bit 11 says, so bsdtar extracts that one.
    testing::writeFile(folder_ / "text.txt", text);
    testing::writeFile(folder_ / "noise.bin", noise);
    const std::string archive = "'" + (folder_ / "a.zip").string() + "'";
    // The pipeline's result is that of cmp, so a missing or short extraction fails as a
    // difference.
    EXPECT_TRUE(
        runCommand("bsdtar -xOf " + archive + " 'Note/Café.txt' | cmp - '" + (folder_ / "text.txt").string() + "'")
            .succeeded);
    EXPECT_TRUE(
        runCommand("unzip -p " + archive + " Note/picture.jpg | cmp - '" + (folder_ / "noise.bin").string() + "'")
            .succeeded);

    // An archive without entries is the end record alone.
    testing::writeFile(folder_ / "empty.zip", ZipArchiveWriter::archive({}, Date::now()));
    EXPECT_EQ(fs::file_size(folder_ / "empty.zip"), 22u);
    expectSound(folder_ / "empty.zip", "assert z.infolist() == []\n", Unzip::warnsEmpty);
}

// Midnight on 1 July in Berlin is 22:00 on 30 June in UTC, so a wrong zone changes both fields.
TEST_F(ZipArchiveWriterTests, dosTimestampsInTheLocalZone) {
    struct Case {
        Date date;
        std::uint16_t time, day;
    };
    // Time is hour × 2048 + minute × 32 + second / 2, and day is (year - 1980) × 512 + month × 32
    // + day. For the first case that is 26624 + 1440 + 29 = 28093 and 22528 + 96 + 5 = 22629.
    // Before 1980 just the year is raised to field 0; after 2107 the whole stamp becomes the last
    // one that fits.
    const Case cases[] = {
        {local(2024, 3, 5, 13, 45, 59), 28093, 22629},
        {local(2024, 7, 1, 0, 0, 1), 0, 44 * 512 + 7 * 32 + 1},                 // summer time
        {local(1979, 7, 4, 10, 20, 30), 10 * 2048 + 20 * 32 + 15, 7 * 32 + 4},  // year field 0
        {local(2107, 12, 31, 23, 59, 59), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
        {local(2108, 1, 1, 0, 0, 0), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},  // the last one that fits
        {local(2300, 6, 1, 12, 0, 0), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
    };
    for (const auto& c : cases) {
        const auto [time, day] = ZipArchiveWriter::dosTimestamp(c.date);
        EXPECT_EQ(time, c.time) << c.date.unixSeconds();
        EXPECT_EQ(day, c.day) << c.date.unixSeconds();
    }
}

// An entry of a declared size, as a writer subclass may add one.
class DeclaringWriter : public ZipArchiveWriter {
public:
    using ZipArchiveWriter::ZipArchiveWriter;
    // Claims a size without supplying data, so limits near 4 GiB can be tried without such a file.
    // The body callback fails the test if it is ever run.
    void declare(std::string_view name, std::uint64_t size) {
        addEntry(name, 0, 0, size, size, [] { ADD_FAILURE() << "a refused entry wrote its body"; });
    }
};

TEST_F(ZipArchiveWriterTests, whatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
    std::string bytes;
    DeclaringWriter writer([&](std::string_view chunk) { bytes.append(chunk); }, Date::now());
    // Runs the action and returns the refusal's message, after checking that the sink received
    // nothing meanwhile. If nothing is thrown, the returned text matches no expected message and
    // the caller's comparison fails.
    const auto refusal = [&](auto&& action) -> std::string {
        const std::size_t before = bytes.size();
        try {
            action();
        } catch (const ZipArchiveWriter::ZipError& error) {
            EXPECT_EQ(bytes.size(), before) << error.what();
            return error.what();
        }
        return "nothing refused";
    };
    // 0xFFFFFFFF is the value that zip reserves in its 32-bit size fields to point to the 64-bit
    // extension, so it cannot stand for a real size.
    EXPECT_EQ(refusal([&] { writer.declare("big.bin", 0xFFFFFFFFull); }),
              "“big.bin” is too large to put in a zip archive.");
    // The name length is a 16-bit field, so 65,535 bytes is the most it can hold.
    EXPECT_EQ(refusal([&] { writer.add(std::string(65536, 'n'), "x"); }),
              "“" + std::string(65536, 'n') + "” is too large to put in a zip archive.");
    writer.add("first.txt", "some bytes");
    // With an entry already written, room + 1 is no more than largestSize, so it is the offset
    // reached so far that makes this entry too large.
    const std::uint64_t room = ZipArchiveWriter::largestSize - writer.offset();
    EXPECT_EQ(refusal([&] { writer.declare("late.bin", room + 1); }),
              "“late.bin” is too large to put in a zip archive.");
    // The same writer goes on after three refusals, and the finished archive must still be sound.
    writer.add(std::string(65535, 'n'), "");  // the longest name that fits
    writer.finish();
    testing::writeFile(folder_ / "fits.zip", bytes);
    expectSound(folder_ / "fits.zip", "assert len(z.infolist()[-1].filename) == 65535\n", Unzip::skipped);

    // The count is a 16-bit field whose top value, 65,535, is reserved for the 64-bit extension,
    // so 65,534 entries are the most.
    for (const std::size_t count : {std::size_t{65534}, std::size_t{65535}}) {
        std::string archive;
        ZipArchiveWriter many([&](std::string_view chunk) { archive.append(chunk); }, Date::now());
        // Stands outside the try block: the surplus entry must be accepted here and refused by
        // finish().
        for (std::size_t index = 0; index < count; ++index) many.add(std::to_string(index), "");
        if (count == ZipArchiveWriter::largestEntryCount) {
            many.finish();
            testing::writeFile(folder_ / "many.zip", archive);
            expectSound(folder_ / "many.zip", "assert len(z.infolist()) == 65534\n");
        } else {
            try {
                many.finish();
                ADD_FAILURE() << "65,535 entries finished";
            } catch (const ZipArchiveWriter::ZipError& error) {
                // No single entry is at fault, so the message names the archive.
                EXPECT_STREQ(error.what(), "“archive” is too large to put in a zip archive.");
            }
        }
    }
}

// The sink sees the local header before the body is copied, the moment to change the file.
TEST_F(ZipArchiveWriterTests, aFileThatChangesBetweenThePassesFailsInsteadOfCorrupting) {
    // The odd 17 bytes keep the length from being a multiple of any block size that is a power of
    // two, so the copy ends with a partial block.
    const std::string original = randomBytes(3 * (1 << 20) + 17, 3);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        bool fails;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, false},
        {"shrunk", [](const fs::path& file) { fs::resize_file(file, 1000); }, true},
        {"rewritten, same size",
         [&](const fs::path& file) {
             std::string changed = original;
             // Flips one bit at 2 MiB. The length stays the same, so only a comparison of contents
             // can reveal the change.
             changed[2 * (1 << 20)] ^= 1;
             testing::writeFile(file, changed);
         },
         true},
        {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }, true},
    };
    for (const auto& c : cases) {
        const fs::path source = folder_ / "source.bin";
        testing::writeFile(source, original);
        std::string bytes;
        bool changed = false;
        ZipArchiveWriter writer(
            [&](std::string_view chunk) {
                bytes.append(chunk);
                // The first chunk triggers the change, and the flag keeps later chunks from
                // repeating it.
                if (!changed) c.change(source);
                changed = true;
            },
            Date::now());
        try {
            writer.addContentsOf("source.bin", source);
            writer.finish();
            // Reached only if neither call threw, so a changed file that went through unnoticed
            // fails here.
            EXPECT_FALSE(c.fails) << c.name;
            testing::writeFile(folder_ / "changed.zip", bytes);
            testing::writeFile(folder_ / "original.bin", original);
            expectSound(folder_ / "changed.zip");
            EXPECT_TRUE(runCommand("unzip -p '" + (folder_ / "changed.zip").string() + "' source.bin | cmp - '" +
                                   (folder_ / "original.bin").string() + "'")
                            .succeeded)
                << c.name;
        } catch (const ZipArchiveWriter::FileChanged& error) {
            EXPECT_TRUE(c.fails) << c.name << ": " << error.what();
            EXPECT_EQ(error.code(), platform::FileErrorCode::unreadable) << c.name;
        }
    }
    // A file that was never there must also raise an error, the plain FileError.
    EXPECT_THROW(ZipArchiveWriter([](std::string_view) {}, Date::now()).addContentsOf("absent", folder_ / "absent"),
                 platform::FileError);
}

// Linux gives ru_maxrss in KiB. It is the highest value since the process began and never falls,
// so a test has to compare two readings.
long peakMemoryKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 1 GiB attachment goes through in chunks: the process's peak memory barely grows.
TEST_F(ZipArchiveWriterTests, aLargeFileIsStreamedInChunks) {
    const fs::path source = folder_ / "large.bin";
    {
        // The inner scope closes the stream, so the five bytes are on disk before the file is
        // resized.
        std::ofstream out(source, std::ios::binary);
        out << "start";
    }
    // Extends the file with zeros without writing them; on file systems with sparse files this
    // takes next to no space.
    fs::resize_file(source, std::uintmax_t{1} << 30);
    const fs::path archive = folder_ / "large.zip";
    std::ofstream out(archive, std::ios::binary);
    const long before = peakMemoryKiB();
    ZipArchiveWriter writer(
        [&](std::string_view chunk) { out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); },
        Date::now());
    writer.addContentsOf("Note/large.bin", source);
    writer.finish();
    // Flushes what the stream still holds, as the size and the readers below need the complete
    // file.
    out.close();
    // The limit is 64 MiB, a sixteenth of the file, so holding the whole file in memory would
    // break it.
    EXPECT_LT(peakMemoryKiB() - before, 64 * 1024);
    // The file is stored and not deflated, though its zeros would shrink well. Around it come the
    // local header of 30 bytes and the directory record of 46, each with the 14-byte name, and the
    // end record of 22: 126 bytes in all.
    EXPECT_EQ(fs::file_size(archive), (std::uintmax_t{1} << 30) + 30 + 14 + 46 + 14 + 22);
    EXPECT_TRUE(runCommand("unzip -tqq '" + archive.string() + "'").succeeded);
    EXPECT_TRUE(
        runCommand("unzip -p '" + archive.string() + "' Note/large.bin | cmp - '" + source.string() + "'").succeeded);
}

}  // namespace
}  // namespace tovu
