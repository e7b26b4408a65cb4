/*
 * Reads, changes and applies the kinds that a vault declares for its properties in
 * .obsidian/types.json. Decoding is lenient and turns unusable content into no declarations, while
 * assigning reads the file again, changes one entry, writes the rest back and returns the
 * resulting types. A property's kind comes from the declaration first, then from reserved names,
 * then from the parsed value. Each test that touches files has a temporary vault of its own, so no
 * state passes between them.
 */
#include "TovuCore/Notes/PropertyTypes.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using Kind = NoteFrontMatter::ValueKind;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;

// The value may span lines, as a block scalar does; at(0) throws if the text yields no property,
// so a bad case fails loudly.
NoteFrontMatter::Property property(const std::string& line) { return NoteFrontMatter(line + "\n").properties().at(0); }

TEST(PropertyTypes, DecodesKnownTypeNamesOnly) {
    // Names are stored in lower case and type names are matched without case. The unknown name for
    // x and the number for y are dropped without spoiling their neighbours.
    EXPECT_EQ(PropertyTypes::decode(R"({"types":{"Due":"Date","Topics":"multitext","x":"unknown","y":3}})").assigned,
              (std::map<std::string, Kind>{{"due", Kind::date}, {"topics", Kind::list}}));
    EXPECT_EQ(PropertyTypes::decode(R"({"types":[]})"), PropertyTypes());
    EXPECT_EQ(PropertyTypes::decode("not json"), PropertyTypes());
    EXPECT_EQ(PropertyTypes::decode("[]"), PropertyTypes());
    // Of two spellings of one name, the first written wins.
    EXPECT_EQ(PropertyTypes::decode(R"({"types":{"due":"date","Due":"text"}})").assigned,
              (std::map<std::string, Kind>{{"due", Kind::date}}));
}

TEST(PropertyTypes, LoadsFromTheVaultAndFallsBackToReservedAndParsedKinds) {
    TemporaryDirectory vault;
    PropertyTypes types = PropertyTypes::load(vault.path());
    EXPECT_TRUE(types.assigned.empty());
    // Reserved names decide whatever the value is: "x" is no time, yet meeting_start is a
    // dateTime. count is not reserved, so its kind comes from the parsed 3.
    EXPECT_EQ(types.kind(property("tags: x")), Kind::tags);
    EXPECT_EQ(types.kind(property("Alias: x")), Kind::aliases);
    EXPECT_EQ(types.kind(property("meeting_start: x")), Kind::dateTime);
    EXPECT_EQ(types.kind(property("count: 3")), Kind::number);

    // A declaration outranks the reserved kind, so tags becomes text here.
    writeFile(vault / ".obsidian/types.json", R"({"types":{"tags":"text","Due":"date"}})");
    types = PropertyTypes::load(vault.path());
    EXPECT_EQ(types.kind(property("tags: x")), Kind::text);
    EXPECT_EQ(types.declaredKind("DUE"), Kind::date);
    EXPECT_EQ(types.declaredKind("other"), std::nullopt);
}

TEST(PropertyTypes, AssigningKeepsEverythingElseInTheFile) {
    TemporaryDirectory vault;
    writeFile(vault / ".obsidian/types.json",
              R"({"other":{"kept":true},"types":{"topics":"text","Weird":"nonsense","n":5,"Due":"date"}})");
    // The entry is found without regard to case but written with the caller's spelling, so
    // "topics" gives way to "Topics" instead of standing beside it. "Weird" and "n" mean nothing
    // to the decoder and are missing from assigned, yet they must survive in the file.
    const PropertyTypes types = PropertyTypes::assign(Kind::list, "Topics", vault.path());
    EXPECT_EQ(types.assigned, (std::map<std::string, Kind>{{"due", Kind::date}, {"topics", Kind::list}}));
    const auto written = nlohmann::json::parse(readFile(vault / ".obsidian/types.json"));
    EXPECT_EQ(written,
              nlohmann::json::parse(
                  R"({"other":{"kept":true},"types":{"Topics":"multitext","Weird":"nonsense","n":5,"Due":"date"}})"));

    // No kind means removal, and "due" removes the entry spelled "Due".
    PropertyTypes::assign(std::nullopt, "due", vault.path());
    PropertyTypes::assign(std::nullopt, "Topics", vault.path());
    EXPECT_EQ(nlohmann::json::parse(readFile(vault / ".obsidian/types.json"))["types"],
              nlohmann::json::parse(R"({"Weird":"nonsense","n":5})"));
}

TEST(PropertyTypes, AssigningReplacesAWrongTypesMemberAndStartsMissingFiles) {
    TemporaryDirectory vault;
    // The root is an object, so the file can be kept; just the types member, an array here, is
    // replaced by an object.
    writeFile(vault / ".obsidian/types.json", R"({"types":["x"]})");
    PropertyTypes::assign(Kind::number, "count", vault.path());
    EXPECT_EQ(nlohmann::json::parse(readFile(vault / ".obsidian/types.json")),
              nlohmann::json::parse(R"({"types":{"count":"number"}})"));

    TemporaryDirectory fresh;
    // The folder has to exist beforehand, because assign starts a missing file but not a missing
    // folder.
    std::filesystem::create_directory(fresh / ".obsidian");
    const PropertyTypes types = PropertyTypes::assign(std::nullopt, "Due", fresh.path());
    EXPECT_TRUE(types.assigned.empty());
    // Even a removal that finds nothing writes the file. The comparison is on exact text, so it
    // also fixes the two-space indent and the absence of a final newline.
    EXPECT_EQ(readFile(fresh / ".obsidian/types.json"), "{\n  \"types\": {}\n}");
}

TEST(PropertyTypes, AssigningNeverCreatesTheFolderOrReplacesABrokenFile) {
    TemporaryDirectory vault;
    // Without the folder the call does nothing and returns no declarations, not even the one just
    // asked for.
    EXPECT_TRUE(PropertyTypes::assign(Kind::date, "due", vault.path()).assigned.empty());
    EXPECT_FALSE(std::filesystem::exists(vault / ".obsidian"));

    const std::string broken = R"({"types":{"due":"date"}, oops)";
    writeFile(vault / ".obsidian/types.json", broken);
    // load would treat this text as no declarations, but assign must throw: writing a fresh object
    // would wipe out whatever the user had in the file.
    EXPECT_THROW(PropertyTypes::assign(Kind::text, "title", vault.path()), platform::JsonError);
    EXPECT_EQ(readFile(vault / ".obsidian/types.json"), broken);

    writeFile(vault / ".obsidian/types.json", "[1, 2]");
    // Valid JSON is not enough; a root that is no object has nowhere to put types, so it is
    // refused and left alone too.
    EXPECT_THROW(PropertyTypes::assign(Kind::text, "title", vault.path()), platform::JsonError);
    EXPECT_EQ(readFile(vault / ".obsidian/types.json"), "[1, 2]");
}

TEST(PropertyTypes, TellsWhetherAValueFitsAKind) {
    struct Case {
        std::string line;
        Kind kind;
        bool fits;
    };
    // Fitting means the value can be shown as that kind without being rewritten. "a, b" does not
    // fit tags because it would first have to be split, while "ab" is a single tag already. A
    // one-entry list fits text, a number fits text but not a list, and an empty or null value fits
    // the checkbox and number kinds tried here.
    const Case cases[] = {
        {"d: 2024-03-01", Kind::date, true},
        {"d: 2024-03-01", Kind::dateTime, true},
        {"d: 2024-03-01", Kind::number, false},
        {"t: a, b", Kind::tags, false},
        {"t: ab", Kind::tags, true},
        {"l: [a, b]", Kind::text, false},
        {"l: [a]", Kind::text, true},
        {"l: [1, 2]", Kind::number, false},
        {"e:", Kind::checkbox, true},
        {"e: ~", Kind::number, true},
        {"b: |\n  x", Kind::text, true},
        {"b: |\n  x", Kind::list, false},
        {"c: TRUE", Kind::checkbox, true},
        {"c: yes", Kind::checkbox, false},
        {"s: words", Kind::aliases, true},
        {"s: 3", Kind::list, false},
        {"s: 3", Kind::text, true},
    };
    for (const auto& c : cases) EXPECT_EQ(PropertyTypes::valueFits(property(c.line), c.kind), c.fits) << c.line;
}

}  // namespace
}  // namespace tovu
