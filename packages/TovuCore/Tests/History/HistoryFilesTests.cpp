/*
 * Pins down the byte formats in which versions are stored: the delta between two texts, the file
 * names, loose files holding one version and packs holding many. Both file kinds start with a
 * four-byte magic and a big-endian header length, followed by a JSON header and then the content,
 * which may be compressed. The tests encode and decode valid data to show that nothing is lost,
 * then damage lengths, magics or member records and check which error results. Header fields are
 * also read directly, because a plain round trip would not reveal whether a member was stored
 * whole or as a delta.
 */
#include "TovuCore/History/HistoryFiles.h"

#include <gtest/gtest.h>

#include "TovuCore/History/HistoryDelta.h"
#include "TovuPlatform/compression/Lzfse.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {
namespace {

// Hash and size are taken from the content, so the result describes it correctly. Tests that need
// a mismatch change a field afterwards.
VersionMeta metaFor(const std::string& id, const std::string& content, std::int64_t time = 1000) {
    return {id,          {},   HistoryHash::hex(content), "n.md",
            "dev",       time, VersionCause::typing,      static_cast<std::int64_t>(content.size()),
            std::nullopt};
}

// Writes the length most significant byte first, so 100 becomes 00 00 00 64 in hex. The length is
// not checked against the rest, which lets a test claim more bytes than follow.
std::string withHeaderLength(std::string_view magic, std::uint32_t length, std::string_view rest) {
    std::string file(magic);
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return file + std::string(rest);
}

TEST(HistoryFilesTests, DeltaVectors) {
    struct Case {
        const char* base;
        const char* target;
        HistoryDelta delta;
    };
    // A delta holds the count of leading bytes kept, the count of bytes removed after them, and
    // the bytes inserted there. For "abcdef" to "abXYef" it keeps "ab", drops "cd", inserts "XY",
    // and the remaining "ef" follows unchanged. In "aaa" to "aaaa" the shared start is matched
    // first, so the new "a" lands at the end.
    const Case cases[] = {
        {"abcdef", "abXYef", {2, 2, "XY"}},
        {"aaa", "aaaa", {3, 0, "a"}},
        {"same", "same", {4, 0, ""}},
        {"abc", "", {0, 3, ""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.base);
        const HistoryDelta delta = HistoryDelta::between(test.base, test.target);
        EXPECT_EQ(delta, test.delta);
        EXPECT_EQ(delta.applied(test.base), test.target);
        EXPECT_EQ(HistoryDelta::decoded(*delta.encoded()), delta);
    }
    // Two four-byte counts precede the inserted bytes, giving 8 + 2 = 10 bytes. The explicit
    // length is needed because the literal contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(*HistoryDelta::between("abcdef", "abXYef").encoded(), std::string("\0\0\0\x02\0\0\0\x02XY", 10));
    // Keeping 2 and removing 5 needs 7 bytes, but the base has 6.
    EXPECT_EQ((HistoryDelta{2, 5, ""}).applied("abcdef"), std::nullopt);
    // Seven bytes cannot hold both counts, while eight make a complete delta that inserts nothing.
    EXPECT_EQ(HistoryDelta::decoded(std::string(7, '\0')), std::nullopt);
    EXPECT_EQ(HistoryDelta::decoded(std::string(8, '\0'))->inserted, "");
    EXPECT_EQ(readUInt32("\x01\x02\x03", 0), std::nullopt);
    EXPECT_EQ(readUInt32("abcd", -1), std::nullopt);
}

TEST(HistoryFilesTests, NamesAreWrittenAndParsed) {
    // Times are padded to 13 digits, so names of one device sort by time as text up to that width.
    // A negative time is written as zero, and a 14-digit one is kept whole rather than cut.
    EXPECT_EQ(HistoryFileName::loose("d", 5, "h").string(), "L.d.0000000000005.h.thv");
    EXPECT_EQ(HistoryFileName::loose("d", -3, "h").string(), "L.d.0000000000000.h.thv");
    EXPECT_EQ(HistoryFileName::pack("d", 1700000000000, 1700000005000, "h").string(),
              "P.d.1700000000000-1700000005000.h.thp");
    EXPECT_EQ(HistoryFileName::loose("d", 12345678901234, "h").string(), "L.d.12345678901234.h.thv");

    // Parsing is looser than writing: padding may be absent, a plus sign is accepted, empty device
    // and hash parts are allowed, and surplus hyphens before a pack's first time are skipped. A
    // time too large for 64 bits is refused. The iCloud placeholder form needs both the leading
    // dot and the ".icloud" ending; the ending alone is not enough.
    const std::pair<const char*, std::optional<HistoryFileName>> cases[] = {
        {"L.d.+42.h.thv", HistoryFileName::loose("d", 42, "h")},
        {"L.d.4.2.h.thv", std::nullopt},
        {"l.d.1.h.thv", std::nullopt},
        {"L.d..h.thv", std::nullopt},
        {"L.d.1x.h.thv", std::nullopt},
        {"L.d.99999999999999999999.h.thv", std::nullopt},
        {".L.d.1.h.thv.icloud", HistoryFileName::loose("d", 1, "h")},
        {"L.d.1.h.thv.icloud", std::nullopt},
        {"P.d.1-2-3.h.thp", std::nullopt},
        {"P.d.--1-2.h.thp", HistoryFileName::pack("d", 1, 2, "h")},
        {"P.d.1-2.h.thv", std::nullopt},
        {"L..1..thv", HistoryFileName::loose("", 1, "")},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(HistoryFileName::parse(name), expected) << name;
    }
}

TEST(HistoryFilesTests, LooseFilesRoundTripAndCompressOnlyWhenShorter) {
    const std::string note(5000, 'x');
    const std::string file = HistoryFileFormat::encodeLoose(metaFor("v1", note), note);
    EXPECT_EQ(file.substr(0, 4), "THV1");
    EXPECT_LT(file.size(), note.size());
    const auto decoded = HistoryFileFormat::decodeLoose(file);
    EXPECT_EQ(decoded.content, note);
    EXPECT_EQ(HistoryFileFormat::looseMeta(file), metaFor("v1", note));

    // One byte grows under compression, so it is stored as it is.
    const std::string oneByte = HistoryFileFormat::encodeLoose(metaFor("v2", "a"), "a");
    // The "z" field records whether the payload is compressed.
    EXPECT_NE(oneByte.find(R"("z":false)"), std::string::npos);
    EXPECT_EQ(oneByte.back(), 'a');

    // Empty content has nothing to shorten, so it too is stored uncompressed.
    const std::string empty = HistoryFileFormat::encodeLoose(metaFor("v3", ""), "");
    EXPECT_NE(empty.find(R"("z":false)"), std::string::npos);
    EXPECT_EQ(HistoryFileFormat::decodeLoose(empty).content, "");

    // Sorted keys at every level.
    EXPECT_NE(empty.find(R"({"meta":{"cause":"typing","device":"dev","hash":)"), std::string::npos);
}

TEST(HistoryFilesTests, LooseFileFaults) {
    const std::string note = "hello";
    // A size of 0 means empty content whatever the payload holds; the hash then decides.
    VersionMeta zeroSize = metaFor("v", note);
    zeroSize.size = 0;
    // EXPECT_THROW sees just the exception's type, so the inner handler checks the code and then
    // rethrows for the outer check.
    EXPECT_THROW(
        try {
            HistoryFileFormat::decodeLoose(HistoryFileFormat::encodeLoose(zeroSize, note));
        } catch (const HistoryFileError& error) {
            EXPECT_EQ(error.code(), HistoryFileErrorCode::hashMismatch);
            throw;
        },
        HistoryFileError);

    const std::string pack = HistoryFileFormat::encodePack("h", "d", {{metaFor("v", note), note}});
    // In order: too short for the eight bytes of magic and length, a well-formed file of the other
    // kind, a header length of 100 with two bytes following, and an unknown magic.
    for (const std::string& file :
         {std::string("THV1abc"), pack, withHeaderLength("THV1", 100, "{}"), std::string("XXXX\0\0\0\0", 8)}) {
        try {
            HistoryFileFormat::decodeLoose(file);
            ADD_FAILURE() << "decoded " << file;
        } catch (const HistoryFileError& error) {
            EXPECT_EQ(error.code(), HistoryFileErrorCode::malformed);
        }
    }
    // With a length of zero the header is an empty text, so the failure comes from the JSON parser
    // and carries its error type.
    EXPECT_THROW(HistoryFileFormat::decodeLoose(withHeaderLength("THV1", 0, "")), platform::JsonError);
}

TEST(HistoryFilesTests, DecompressionIsBoundedByTheRecordedSize) {
    // A header that claims 10 bytes over a payload that inflates to a megabyte is refused
    // without inflating it.
    const std::string big(1 << 20, 'a');
    VersionMeta meta = metaFor("v", big);
    std::string file = HistoryFileFormat::encodeLoose(meta, big);
    const std::string claimed = R"("size":1048576)";
    // The spaces keep the header at its old length: both strings have 14 characters. Otherwise the
    // length field would no longer match, and the test would fail on the header instead of
    // reaching decompression.
    file.replace(file.find(claimed), claimed.size(), R"("size":10     )");
    EXPECT_THROW(HistoryFileFormat::decodeLoose(file), platform::LzfseError);
}

TEST(HistoryFilesTests, PacksChainDeltasWithinTheirLimits) {
    // 40 versions of 1,000 bytes, each one character off the one before: a keyframe, 32 deltas,
    // a keyframe and 6 deltas.
    std::vector<HistoryFileFormat::Version> versions;
    std::string text(1000, '.');
    for (int i = 0; i < 40; ++i) {
        // Earlier marks stay in place, so neighbouring versions differ in exactly one byte.
        text[static_cast<std::size_t>(i * 7)] = 'x';
        versions.push_back({metaFor("v" + std::to_string(i), text, 1000 + i), text});
    }
    const std::string pack = HistoryFileFormat::encodePack("hid", "dev", versions);
    // The JSON starts at byte 8, after the magic and the length that is read at byte 4.
    const nlohmann::json header = platform::parseJson(std::string_view(pack).substr(8, *readUInt32(pack, 4)));
    std::string pattern;
    for (const auto& record : header["versions"]) {
        pattern += record["k"].get<bool>() ? 'K' : 'd';
        if (!record["k"].get<bool>()) {
            // Eight bytes of counts plus one inserted character.
            EXPECT_EQ(record["n"], 9);
        }
    }
    // The 32 deltas add up to 288 bytes, far less than the 1,000-byte text, so here the number of
    // deltas ends the chain, not their size.
    EXPECT_EQ(pattern, "K" + std::string(32, 'd') + "K" + std::string(6, 'd'));
    EXPECT_EQ(HistoryFileFormat::decodePack(pack), versions);
    EXPECT_EQ(HistoryFileFormat::packMetas(pack).size(), 40u);

    // Ten-byte versions whose deltas are 12 bytes alternate, and an empty first version is
    // followed by a keyframe.
    std::vector<HistoryFileFormat::Version> small;
    for (int i = 0; i < 6; ++i) {
        // Only the four middle bytes change, so a delta takes 8 + 4 = 12 bytes, more than the
        // ten-byte version it stands for.
        const std::string content = "aa" + std::string(4, static_cast<char>('0' + i)) + "zzzz";
        small.push_back({metaFor("s" + std::to_string(i), content), content});
    }
    small.insert(small.begin(), {metaFor("e", ""), ""});
    const std::string smallPack = HistoryFileFormat::encodePack("hid", "dev", small);
    const nlohmann::json smallHeader =
        platform::parseJson(std::string_view(smallPack).substr(8, *readUInt32(smallPack, 4)));
    std::string smallPattern;
    for (const auto& record : smallHeader["versions"]) {
        smallPattern += record["k"].get<bool>() ? 'K' : 'd';
    }
    // One such delta is still accepted after a ten-byte keyframe, but a second in a row is not.
    // Index 2 below is the first delta, after the empty version and the first ten-byte one.
    EXPECT_EQ(smallPattern, "KKdKdKd");
    EXPECT_EQ(smallHeader["versions"][2]["n"], 12);
    EXPECT_EQ(HistoryFileFormat::decodePack(smallPack), small);

    const std::string empty = HistoryFileFormat::encodePack("hid", "dev", {});
    EXPECT_TRUE(HistoryFileFormat::decodePack(empty).empty());
    EXPECT_NE(empty.find(R"("z":false)"), std::string::npos);
}

TEST(HistoryFilesTests, PackFaults) {
    // Builds a pack by hand with "z" false, so the body bytes are taken as they stand and the
    // header can make claims that encodePack would not write.
    const auto packWith = [](const nlohmann::json& versions, std::string_view body) {
        const nlohmann::json header = {{"history", "h"}, {"device", "d"}, {"z", false}, {"versions", versions}};
        return withHeaderLength("THP1", static_cast<std::uint32_t>(header.dump().size()),
                                header.dump() + std::string(body));
    };
    const nlohmann::json meta = metaFor("v", "abc");
    // "k" marks a member stored whole and "n" is its byte count in the body. Eight zero bytes form
    // a decodable delta, so the first case fails for want of an earlier version to apply it to.
    // The second asks for 4 bytes of a 3-byte body.
    const std::pair<const char*, std::string> cases[] = {
        {"first member a delta", packWith({{{"m", meta}, {"k", false}, {"n", 8}}}, std::string(8, '\0'))},
        {"member past the body", packWith({{{"m", meta}, {"k", true}, {"n", 4}}}, "abc")},
        {"negative length", packWith({{{"m", meta}, {"k", true}, {"n", -1}}}, "abc")},
    };
    for (const auto& [name, file] : cases) {
        try {
            HistoryFileFormat::decodePack(file);
            ADD_FAILURE() << name;
        } catch (const HistoryFileError& error) {
            EXPECT_EQ(error.code(), HistoryFileErrorCode::malformed) << name;
        }
    }
    // Bytes after the last member are ignored.
    EXPECT_EQ(HistoryFileFormat::decodePack(packWith({{{"m", meta}, {"k", true}, {"n", 3}}}, "abcEXTRA")).size(), 1u);
}

}  // namespace
}  // namespace tovu
