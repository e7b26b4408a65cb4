// A vault of varied notes: every note renders back byte for byte, every edit touches only the
// lines of its own property, and what the writers produce reads the same in PyYAML and js-yaml.

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuCore/Notes/NoteFrontMatter.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace tovu {
namespace {

using Kind = NoteFrontMatter::ValueKind;
using tovu::testing::readFile;
using tovu::testing::sourceRoot;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;

// The number of blocks sets how fixtureNotes() spreads its variants. With twenty blocks, sixty
// notes make three full passes: as written, with CR LF, and with a changed header. A twenty-first
// block would start the third pass at index 42 and leave only eighteen notes for the header
// variants.
const std::vector<std::string> blocks{
    "title: Plain\n",
    "\"quoted key\": value\n'single key': 'it''s'\n\"esc \\\"q\\\"\": x\n",
    "tags:\n  - a\n  - b\nafter: 1\n",
    "tags:\n- a\n- b\nafter: 1\n",
    "tags: [a, \"b, c\", 'd''e']\nempty: []\n",
    "text: |\n  line one\n\n  line two\nafter: x\n",
    "folded: >-\n  one\n  two\nkept: y\n",
    "dup: first\ndup: second\nother: z\n",
    "# comment\nkey: v # trailing\n\n  stray indented\n",
    "nested:\n  a: 1\n  b: 2\nnext: y\n",
    "empty:\nnull: ~\nnothing: null\n",
    "n: 42\nf: -3.5\nflag: TRUE\nd: 2024-02-30\ndt: 2024-02-03T10:15:30+01:00\n",
    "unicode: caf\u00E9 \u2615\n\"\u043A\u043B\u044E\u0447\": \u0437\u043D\u0430\u0447\u0435\u043D\u0438\u0435\n",
    "url: https://example.com/a\nsource_recording: Recordings/X\n",
    "weird line without colon\nkey: v\n",
    "   \n",
    "",
    "link: \"[[Note|Alias]]\"\nauthors: [\"[[A]]\", B]\n",
    "time 10:30: value\nurl:https://no.space\n",
    "key:    spaced value   \nlast: x",
};

// Three bodies against twenty blocks: since 20 is no multiple of 3, a block meets a different body
// in each pass. Block 0 is used at 0, 20 and 40 and so gets bodies 0, 2 and 1.
const std::vector<std::string> bodies{"Body text.\n", "\n# Heading\n\nParagraph\n", ""};

// Sixty notes: each block with LF line ends, with CR LF line ends, and under a header variant.
std::vector<std::string> fixtureNotes() {
    // The result depends on the index alone, so a note keeps its place between calls and a failure
    // can be found again by its number.
    std::vector<std::string> notes;
    for (std::size_t index = 0; index < 60; ++index) {
        const std::string& block = blocks[index % blocks.size()];
        const std::string& body = bodies[index % bodies.size()];
        // A closing delimiter must start its own line, so a block without a final line feed, such
        // as the last one, gets one here. The empty block gets none, which leaves the two
        // delimiter lines directly under each other.
        std::string note = "---\n" + block + (block.empty() || block.ends_with('\n') ? "" : "\n") + "---\n" + body;
        // The quotient is the pass: 0 for notes 0 to 19, 1 for 20 to 39 and 2 for 40 to 59.
        switch (index / blocks.size()) {
            case 0:
                break;
            case 1: {
                std::string crlf;
                for (char c : note) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                note = crlf;
                break;
            }
            default:
                // The third pass starts at 40, a multiple of 4, so block i gets variant i % 4 and
                // each variant covers five blocks.
                switch (index % 4) {
                    case 0:
                        // The three bytes of the UTF-8 byte-order mark come before the opening
                        // delimiter.
                        note = "\xEF\xBB\xBF" + note;
                        break;
                    case 1:
                        // Dropping the first four characters removes the opening delimiter with
                        // its line feed, and the same delimiter with a trailing space takes its
                        // place.
                        note = "--- \n" + note.substr(4);
                        break;
                    case 2:
                        // The last delimiter in the text is the closing one, because no body holds
                        // such a line. Cutting there drops the body as well, so the header runs to
                        // the end of the note without being closed.
                        note = note.substr(0, note.rfind("---\n")) + "never closed\n";
                        break;
                    case 3:
                        // The note is built again without a body and ends right after the closing
                        // delimiter, with no line feed behind it.
                        note = "---\n" + block + (block.empty() || block.ends_with('\n') ? "" : "\n") + "---";
                        break;
                }
        }
        notes.push_back(note);
    }
    return notes;
}

// One contiguous span that covers every difference. Two separate changes are reported as a single
// span with the equal lines between them counted in, so a stray change elsewhere always widens it.
struct LineChange {
    std::size_t first = 0;     // first changed line of the old text
    std::size_t removed = 0;   // old lines replaced
    std::size_t inserted = 0;  // new lines in their place
};

// Strips the lines both texts share at the start, then those they share at the end; what is left
// is the change. Lines x, y, z against x, q, z give first 1, removed 1, inserted 1. Equal texts
// give first as the number of lines and nothing removed, which lies beyond a property's own lines,
// so the range checks in the tests also catch an edit that did nothing.
LineChange lineDiff(const std::string& before, const std::string& after) {
    // Cut at every line feed; a CR stays on its line, so a CR LF line end that changes shows.
    const auto old = front_matter_syntax::rawLines(before);
    const auto fresh = front_matter_syntax::rawLines(after);
    // The start is matched first, so a change among equal neighbours is placed as late as
    // possible: a, b, b against a, b gives first 2 and removed 1.
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < fresh.size() && old[prefix] == fresh[prefix]) ++prefix;
    // The suffix may only use lines the prefix has not taken. Without that bound the lines a, b, b
    // against a, b would count the shared b twice, and the unsigned subtraction in the result
    // would wrap around.
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < fresh.size() - prefix &&
           old[old.size() - 1 - suffix] == fresh[fresh.size() - 1 - suffix]) {
        ++suffix;
    }
    return {prefix, old.size() - prefix - suffix, fresh.size() - prefix - suffix};
}

// Goes through real files, so the bytes are written to disk and read back before they are parsed.
// Carriage returns and the byte-order mark have to survive that trip as well as the rendering.
TEST(FrontMatterFixture, EveryNoteRendersBackByteForByte) {
    TemporaryDirectory vault;
    const auto notes = fixtureNotes();
    ASSERT_GE(notes.size(), 60u);
    for (std::size_t index = 0; index < notes.size(); ++index) {
        writeFile(vault / ("Note " + std::to_string(index) + ".md"), notes[index]);
    }
    for (const auto& entry : std::filesystem::directory_iterator(vault.path())) {
        const std::string text = readFile(entry.path());
        EXPECT_EQ(EditableNoteDocument(text).rendered(), text) << entry.path();
    }
}

// Applies each edit to a fresh copy of the original note and compares whole texts, so edits do not
// build on one another and a shift anywhere in the note shows up.
TEST(FrontMatterFixture, EditsChangeOnlyTheirOwnLines) {
    // Counts the checks that really ran. If parsing began to answer no properties, the loops would
    // pass without testing anything; the lower bound at the end turns that into a failure.
    std::size_t edited = 0;
    for (const std::string& note : fixtureNotes()) {
        const EditableNoteDocument document(note);
        // Notes whose header does not parse as front matter, such as an unclosed one, have no
        // property to edit.
        if (document.frontMatter.isEmpty()) continue;
        std::set<std::string> seen;
        for (const auto& entry : document.frontMatter.parsedProperties()) {
            const std::string& name = entry.property.name;
            // Edits address a property by name, so a name written twice is tried only once,
            // against the lines of its first entry.
            if (!seen.insert(name).second) continue;
            // The block's first line is the note's second.
            const std::size_t first = entry.firstLine + 1;
            const std::size_t count = entry.endLine - entry.firstLine;
            // Puts the changed front matter into a copy of the document, renders it and holds the
            // difference against the property's own lines. It answers the difference so that a
            // caller can demand more, as the renaming below does.
            const auto check = [&](const NoteFrontMatter& changed, const char* what) {
                EditableNoteDocument copy = document;
                copy.frontMatter = changed;
                const LineChange change = lineDiff(note, copy.rendered());
                EXPECT_GE(change.first, first) << what << " " << name << " in\n" << note;
                EXPECT_LE(change.first + change.removed, first + count) << what << " " << name << " in\n" << note;
                ++edited;
                return change;
            };
            check(document.frontMatter.setting(name, "changed value", Kind::text), "setting");
            check(document.frontMatter.setting(name, "x, y", Kind::list), "setting a list on");
            // Renaming may be refused, and then there is nothing to check. When it happens,
            // exactly one old line may be replaced: the one with the key, even if the value runs
            // over several lines.
            if (auto renamed = document.frontMatter.renaming(name, "renamed key")) {
                EXPECT_EQ(check(*renamed, "renaming").removed, 1u) << name << " in\n" << note;
            }
            // Removing the sole property can take the delimiter lines away too, and those lie
            // outside the property's own lines, so the range check would not fit.
            if (document.frontMatter.properties().size() > 1) check(document.frontMatter.removing(name), "removing");
        }
        // A new property is only added.
        EditableNoteDocument added = document;
        // No old line may be replaced, so the new line must also leave the neighbouring line ends
        // as they are: a CR LF turned into LF would count as a removed line.
        added.frontMatter = added.frontMatter.setting("brand new", "value", Kind::text);
        const LineChange change = lineDiff(note, added.rendered());
        EXPECT_EQ(change.removed, 0u) << note;
        EXPECT_EQ(change.inserted, 1u) << note;
    }
    EXPECT_GT(edited, 100u);
}

// Expected readings of every property of a written front matter, in the checkers' terms.
nlohmann::json expectations(const NoteFrontMatter& frontMatter) {
    // Starts as an array rather than null, so that front matter without properties is written to
    // the JSON file as an empty list.
    nlohmann::json expect = nlohmann::json::array();
    for (const auto& property : frontMatter.properties()) {
        nlohmann::json entry{{"key", property.name}};
        // The order of these cases matters. A list is recognised before its raw value is looked
        // at, and an empty value is null whatever kind it has, so only a value with content
        // reaches the text and typed branches.
        if (property.listValues) {
            entry["kind"] = "list";
            entry["value"] = *property.listValues;
        } else if (property.rawValue.empty()) {
            entry["kind"] = "null";
            entry["value"] = nullptr;
        } else if (property.valueKind == Kind::text) {
            entry["kind"] = "text";
            entry["value"] = property.displayValue();
        } else {
            // Numbers, checkboxes and dates are handed over as they are spelled together with the
            // name of their kind: False stays the string "False" with its kind beside it.
            entry["kind"] = NoteFrontMatter::rawValue(property.valueKind);
            entry["value"] = property.rawValue;
        }
        expect.push_back(entry);
    }
    return expect;
}

// Builds front matter with the writers alone and pairs each block with what our own reader makes
// of it. The expectation comes from reading the written block, not from the inputs, so these cases
// prove that the readers agree with each other. That a given value is kept as meant is checked by
// the Edit cases further down.
nlohmann::json writtenFrontMatters() {
    // Plain text that YAML could take for something else if it were written bare: numbers,
    // booleans, nulls, dates, indicators, comments and document markers. The third entry, 42,
    // becomes k2 and has to come back as a string, not as a number.
    const std::vector<std::string> texts{"Plain",
                                         "two words",
                                         "42",
                                         "2024-01-02",
                                         "hello_world.md",
                                         "yes",
                                         "Off",
                                         "~",
                                         "null",
                                         "NULL",
                                         "-dash",
                                         "caf\u00E9",
                                         "say \"hi\"",
                                         "back\\slash",
                                         "colon: inside",
                                         "# hash",
                                         "a, b",
                                         "[bracket",
                                         "{brace}",
                                         "*star",
                                         "&anchor",
                                         "!tag",
                                         "|pipe",
                                         ">gt",
                                         "%pct",
                                         "@at",
                                         "`tick",
                                         "'single'",
                                         "0x1F",
                                         "1_000",
                                         ".inf",
                                         ".NaN",
                                         "0o17",
                                         "0b101",
                                         "+12",
                                         "tab\there",
                                         " padded ",
                                         "emoji \U0001F600",
                                         "line\nbreak",
                                         "cr\rbreak",
                                         "ls\u2028sep",
                                         "\u20AC",
                                         "true",
                                         "False",
                                         "On",
                                         "1e5",
                                         "1.",
                                         "-",
                                         "--",
                                         "---",
                                         "...",
                                         "key: value",
                                         "x #y",
                                         "''",
                                         "\"\"",
                                         "a/b@c+d-e.f",
                                         "?question",
                                         "=",
                                         "<<",
                                         "2024-03-01T10:30:00"};
    nlohmann::json cases = nlohmann::json::array();
    // Takes the raw block and its expected readings at the moment of the call, so front matter
    // that is changed further afterwards can be added again as a new case.
    const auto add = [&](const NoteFrontMatter& frontMatter) {
        cases.push_back({{"yaml", frontMatter.rawContent()}, {"expect", expectations(frontMatter)}});
    };

    // All the texts go into one block, one property after another, so a value written wrongly can
    // also upset the reading of the keys that follow it.
    NoteFrontMatter textValues;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        textValues = textValues.setting("k" + std::to_string(index), texts[index], Kind::text);
    }
    add(textValues);

    NoteFrontMatter typed;
    // Some values do not fit the kind they are set with, such as yes or nothing for a checkbox.
    // For those the expectation is whatever kind our reader reports after the write.
    const std::vector<std::pair<std::string, Kind>> values{{"42", Kind::number},
                                                           {"-3.5", Kind::number},
                                                           {".5", Kind::number},
                                                           {"+7", Kind::number},
                                                           {"0.25", Kind::number},
                                                           {"true", Kind::checkbox},
                                                           {"False", Kind::checkbox},
                                                           {"yes", Kind::checkbox},
                                                           {"", Kind::checkbox},
                                                           {"2024-03-01", Kind::date},
                                                           {"2024-03-01T10:30:00", Kind::dateTime},
                                                           {"2024-03-01 10:30:15", Kind::dateTime},
                                                           {"", Kind::text}};
    for (std::size_t index = 0; index < values.size(); ++index) {
        typed = typed.setting("t" + std::to_string(index), values[index].first, values[index].second);
    }
    add(typed);

    // Lists are written along two paths: setting() splits a typed text, where quotes protect the
    // comma in "a, b", while settingList() takes finished items and has to quote them itself.
    NoteFrontMatter lists;
    lists = lists.setting("l1", "a, b, c", Kind::list);
    lists = lists.setting("l2", "[\"a, b\", c]", Kind::tags);
    lists = lists.setting("l3", "yes, no, 42, 2024-01-01, caf\u00E9, 0x1F, null", Kind::aliases);
    lists = lists.settingList("l4", {"", " spaced ", "a, b", "yes", "42", "#tag", "- dash", "line\nbreak", "~"});
    lists = lists.settingList("l5", {});
    lists = lists.setting("l6", "", Kind::list);
    // Puts a flow list in front of the existing lines and then sets it, so that replacing a list
    // in place is covered beside adding one.
    lists = NoteFrontMatter("l7: [x]\n" + lists.rawContent()).setting("l7", "p, q", Kind::list);
    add(lists);

    // The same kind of difficult text as above, this time as keys: a key that reads as a boolean,
    // a number or null, or that holds a colon or a line break, has to come back as that exact
    // string.
    NoteFrontMatter keys;
    for (const std::string key : {"plain", "with space", "true", "42", "key: colon", "trailing ", "My key/sub-part.v2",
                                  "\u043A\u043B\u044E\u0447", "0x1F", "#hash", "a\"quote", "back\\slash", "null", "~",
                                  "line\nbreak", "_under", "1_000", "- dash"}) {
        keys = keys.setting(key, "v", Kind::text);
    }
    add(keys);

    NoteFrontMatter renamed("old: v\nother: [a, b]\n");
    for (const std::string name : {"yes", "a: b", "\u00E9t\u00E9", "42"}) {
        // Each round renames the first property from whatever it is called by now, so the names
        // form a chain: old, yes, a: b and so on. If a renaming is refused, the block stays as it
        // was and is added again unchanged.
        if (auto next = renamed.renaming(renamed.properties().front().name, name)) renamed = *next;
        add(renamed);
    }
    return cases;
}

// Runs a checker and answers its exit status and output.
std::pair<int, std::string> run(const std::string& command, const TemporaryDirectory& folder) {
    // The file is overwritten by each run, so the output is read before the function returns.
    // Error output goes into it too, which puts a checker's own message into the test failure.
    const auto output = folder / "output.txt";
    // The value is what std::system answers, which on Linux is a wait status: exit code 1 arrives
    // as 256. Only the comparison with zero is meaningful.
    const int status = std::system((command + " > '" + output.string() + "' 2>&1").c_str());
    return {status, readFile(output)};
}

// The scripts are run from the source tree, not from the build folder.
std::filesystem::path checkerScripts() { return sourceRoot() / "packages/TovuCore/Tests/Notes/yaml"; }

// Hands the cases to PyYAML and js-yaml; each answers its exit status and what it printed.
struct OutsideReadings {
    // In both pairs the first part is the status and the second the printed text.
    std::pair<int, std::string> pyYAML;
    std::pair<int, std::string> jsYAML;
};

// Writes all cases to one file and starts each checker once for the whole batch, which keeps
// thousands of cases down to two processes. The temporary folder has to live until both have
// finished.
OutsideReadings readOutside(const nlohmann::json& cases) {
    TemporaryDirectory folder;
    writeFile(folder / "cases.json", cases.dump());
    const auto scripts = checkerScripts();
    OutsideReadings readings;
    readings.pyYAML = run(
        "/usr/bin/python3 '" + (scripts / "check_pyyaml.py").string() + "' '" + (folder / "cases.json").string() + "'",
        folder);
    // The JavaScript checker takes the folder of the js-yaml module as its first argument and the
    // cases as its second, while the Python one takes only the cases.
    readings.jsYAML = run("node '" + (scripts / "check_js_yaml.js").string() + "' '" +
                              (sourceRoot() / "third_party/node_modules/js-yaml").string() + "' '" +
                              (folder / "cases.json").string() + "'",
                          folder);
    return readings;
}

// The number of cases a checker's last line says it checked.
std::size_t checkedCount(const std::string& output) {
    // The last occurrence is taken, so earlier output may hold the word too. The offset 8 is the
    // length of the searched text with its space, and the conversion stops at the first character
    // that is no digit: "checked 153 cases" gives 153. Output without the word gives 0, which
    // fails the count comparison.
    const std::size_t at = output.rfind("checked ");
    return at == std::string::npos ? 0 : std::stoul(output.substr(at + 8));
}

// GoogleTest builds a new fixture object for each test, so both tests write the cases into a
// folder of their own and neither sees the other's output file.
class WrittenFrontMatter : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(folder / "cases.json", writtenFrontMatters().dump());
        scripts = checkerScripts();
    }
    TemporaryDirectory folder;
    std::filesystem::path scripts;
};

TEST_F(WrittenFrontMatter, ReadsTheSameInPyYAML) {
    const auto [status, output] = run(
        "/usr/bin/python3 '" + (scripts / "check_pyyaml.py").string() + "' '" + (folder / "cases.json").string() + "'",
        folder);
    EXPECT_EQ(status, 0) << output;
}

TEST_F(WrittenFrontMatter, ReadsTheSameInJsYaml) {
    const auto jsYaml = sourceRoot() / "third_party/node_modules/js-yaml";
    // Stops here with a hint on how to install the module, before node would fail on the missing
    // folder with a less helpful message.
    ASSERT_TRUE(std::filesystem::exists(jsYaml)) << "run npm ci in third_party";
    const auto [status, output] = run("node '" + (scripts / "check_js_yaml.js").string() + "' '" + jsYaml.string() +
                                          "' '" + (folder / "cases.json").string() + "'",
                                      folder);
    EXPECT_EQ(status, 0) << output;
}

// --- Edits over the shapes that once corrupted values ---

std::string withCRLF(std::string_view text) {
    // Expects text with bare line feeds: a CR LF already in the text would come out as CR CR LF.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// One edit of a note and what it is meant to leave, in the checkers' terms.
struct Edit {
    // Takes the two parts every edit has; the helpers below fill in the expectations that belong
    // to their kind of edit.
    Edit(std::string what, NoteFrontMatter after) : what(std::move(what)), after(std::move(after)) {}

    std::string what;
    NoteFrontMatter after;
    // Holds readings only for the keys the edit wrote. It starts as an array because a removal or
    // renaming adds nothing, and the checkers should then get an empty list and not null.
    nlohmann::json expect = nlohmann::json::array();
    // These three lists name the keys whose reading may differ from the block before the edit:
    // written, gone, and moved from the first name to the second.
    std::vector<std::string> changed;
    std::vector<std::string> absent;
    std::vector<std::pair<std::string, std::string>> renamed;
    // What our own reader must answer for a name afterwards; nothing when it must be absent.
    std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> ownReadings;
};

nlohmann::json expectedText(const std::string& key, const std::string& value) {
    // An empty text is written as a key without a value, which YAML reads as null. Our own reader
    // is expected to answer one empty string for it, so settingText() states the two readings
    // separately.
    if (value.empty()) return {{"key", key}, {"kind", "null"}, {"value", nullptr}};
    return {{"key", key}, {"kind", "text"}, {"value", value}};
}

Edit settingText(const NoteFrontMatter& frontMatter, const std::string& name, const std::string& value) {
    Edit edit{"setting " + name, frontMatter.setting(name, value, Kind::text)};
    edit.expect.push_back(expectedText(name, value));
    edit.changed = {name};
    edit.ownReadings = {{name, std::vector<std::string>{value}}};
    return edit;
}

Edit settingList(const NoteFrontMatter& frontMatter, const std::string& name, const std::vector<std::string>& items) {
    Edit edit{"setting the list " + name, frontMatter.settingList(name, items)};
    edit.expect.push_back({{"key", name}, {"kind", "list"}, {"value", items}});
    edit.changed = {name};
    // An empty list must read as present with no items, which is different from the missing value
    // that stands for an absent name.
    edit.ownReadings = {{name, items}};
    return edit;
}

Edit removing(const NoteFrontMatter& frontMatter, const std::string& name) {
    Edit edit{"removing " + name, frontMatter.removing(name)};
    edit.absent = {name};
    edit.ownReadings = {{name, std::nullopt}};
    return edit;
}

std::optional<Edit> renaming(const NoteFrontMatter& frontMatter, const std::string& name, const std::string& to) {
    auto renamed = frontMatter.renaming(name, to);
    // A refused renaming gives no edit at all, so callers must look before they use the result.
    if (!renamed) return std::nullopt;
    Edit edit{"renaming " + name + " to " + to, *renamed};
    edit.renamed = {{name, to}};
    // The values expected under the new name are read from the front matter as it was before,
    // under the old one. The value is thereby held to our reader's earlier answer.
    edit.ownReadings = {{name, std::nullopt}, {to, frontMatter.values(name)}};
    return edit;
}

// The case the outside readers check: the edited block read as meant, every other key as before.
nlohmann::json outsideCase(const NoteFrontMatter& before, const Edit& edit) {
    // Inside this array each renaming becomes a two-element array of old and new name, while the
    // braces below, made of pairs that start with a string, become an object.
    nlohmann::json renamed = nlohmann::json::array();
    for (const auto& [from, to] : edit.renamed) renamed.push_back({from, to});
    return {{"yaml", edit.after.rawContent()}, {"before", before.rawContent()}, {"expect", edit.expect},
            {"changed", edit.changed},         {"absent", edit.absent},         {"renamed", renamed}};
}

// Our own reader on the edited note as it would be read back from the file.
void expectOwnReadings(const Edit& edit, const EditableNoteDocument& reread, const std::string& context) {
    for (const auto& [name, values] : edit.ownReadings) {
        // No value here means that the name must be gone, so it is asked for with value() and has
        // to answer nothing.
        if (!values) {
            EXPECT_FALSE(reread.frontMatter.value(name)) << context;
        } else {
            EXPECT_EQ(reread.frontMatter.values(name), *values) << context;
        }
    }
}

// Notes in the shapes that went wrong: control characters to be written, values over several
// lines, a body with delimiter lines of its own, a byte-order mark, a quote before a combining
// mark. Each is also tried with CR LF line ends.
std::vector<std::string> faultNotes() {
    const std::vector<std::string> notes{
        "---\ntitle: Plain\nother: [a, b]\n---\nBody\n",
        "---\ndescription: a long text\n  wrapped onto a second line\ntags: [a,\n  b, c]\nflow: [x,\ny]\n"
        "quoted: \"one\n  two\"\nblock: |\n  one\n\n\n  two\nitems:\n  - a\n    continued\n\n  - b\nbare:\n- p\n\n- q\n"
        "nested:\n  a: 1\n  b: [2,\n  3]\nafter: z\n---\n\nBody\n",
        "---\nonly: x\n---\n---\nlooks: like front matter\n---\nBody\n",
        "\xEF\xBB\xBF---\ntitle: x\nkept: [1, 2]\n---\nBody\n",
        "---\nk: \"\u0301x\"\nl: [\"\u0301a\", b]\nm: '\u0308'\n---\nBody\n",
    };
    std::vector<std::string> all;
    // Every note is followed at once by its CR LF twin, so the LF form of note i stands at index 2
    // × i. ShapesReadAsOtherReadersReadThem picks its notes as 2, 4, 6 and 8; a note inserted
    // before them would shift those numbers.
    for (const auto& note : notes) {
        all.push_back(note);
        all.push_back(withCRLF(note));
    }
    return all;
}

// None of these begins or ends with a space, tab or line break, because setting trims those and
// the expected reading is the value as it stands here. The value with the NUL gives its length, 4
// + 1 + 7 = 12, since a plain literal would end at the NUL.
const std::vector<std::string> hardValues{
    "bell \x07 ring",
    "escape \x1B[1m bold",
    "del \x7F c1 \u0080\u0085\u009F",
    std::string("nul \0 inside", 12),
    "line\nbreak and\r\ncarriage\rreturn",
    "\x01\x02\x03\x0B\x0C\x1F",
    "tab\tinside",
    "quote \" apostrophe ' backslash \\ colon: hash #x",
    "\u0301leading mark",
    "@handle",
    "emoji \U0001F44D\U0001F3FD flag \U0001F1E9\U0001F1EA",
    "separators \u2028 and \u2029 and \uFEFF",
    "",
};

// Tries every kind of edit on every key of every fault note and checks each result three ways: our
// reader on the rendered text, the lines that changed, and finally both outside readers on all
// cases in one batch. The edits of a note all start from the original.
TEST(FrontMatterFaults, EditsKeepTheBodyOtherLinesAndEveryValue) {
    nlohmann::json cases = nlohmann::json::array();
    // Runs on over all keys and notes instead of starting again, so keys take turns at the values:
    // the first key gets values 0 to 2, the next one 3 to 5, and after the last value it begins
    // anew.
    std::size_t valueIndex = 0;
    for (const std::string& note : faultNotes()) {
        const EditableNoteDocument document(note);
        ASSERT_FALSE(document.frontMatter.isEmpty()) << note;
        const NoteFrontMatter& frontMatter = document.frontMatter;
        // The block's first line is the note's second.
        const std::size_t offset = 1;

        std::vector<Edit> edits;
        // Kept in step with edits: the entry at an index is the line range that the edit at the
        // same index may touch, with an exclusive end. Whatever adds to one list has to add to the
        // other.
        std::vector<std::pair<std::size_t, std::size_t>> extents;
        for (const auto& extent : front_matter_syntax::headerExtents(frontMatter.rawContent())) {
            const std::string& name = extent.key;
            const auto add = [&](Edit edit) {
                edits.push_back(std::move(edit));
                extents.emplace_back(extent.firstLine + offset, extent.endLine + offset);
            };
            for (int round = 0; round < 3; ++round)
                add(settingText(frontMatter, name, hardValues[valueIndex++ % hardValues.size()]));
            add(settingList(frontMatter, name, {"a\x07", "", "b, c", "\u0301d", "line\nbreak"}));
            if (!extent.parsed) continue;  // a nested mapping: only replaced whole
            add(removing(frontMatter, name));
            // The new name holds a control character, so the key can only be written in an escaped
            // form.
            if (auto edit = renaming(frontMatter, name, "renamed \x01 key")) add(std::move(*edit));
        }
        // A new property only adds lines.
        edits.push_back(settingText(frontMatter, "brand new", "value \x07"));
        // An end of zero marks an edit without lines of its own. No real range looks like that,
        // because the offset makes each real end at least 1.
        extents.emplace_back(0, 0);

        for (std::size_t index = 0; index < edits.size(); ++index) {
            const Edit& edit = edits[index];
            EditableNoteDocument changed = document;
            changed.frontMatter = edit.after;
            const std::string text = changed.rendered();
            const std::string context = edit.what + " in\n" + note + "\ngives\n" + text;

            // The text is parsed again from scratch, so the checks see what a file would give and
            // not what the edited object still remembers. An edit that broke a delimiter would
            // show here as a different body.
            const EditableNoteDocument reread(text);
            EXPECT_EQ(reread.body, document.body) << context;
            expectOwnReadings(edit, reread, context);

            const LineChange change = lineDiff(note, text);
            const auto [first, end] = extents[index];
            if (end == 0) {
                EXPECT_EQ(change.removed, 0u) << context;
            } else {
                EXPECT_GE(change.first, first) << context;
                EXPECT_LE(change.first + change.removed, end) << context;
            }
            cases.push_back(outsideCase(frontMatter, edit));
        }
    }
    // The first note has two keys with up to six edits each and one added property, so up to 13
    // cases. The bound fails if keys or edits silently drop out.
    ASSERT_GT(cases.size(), 150u);
    const auto readings = readOutside(cases);
    EXPECT_EQ(readings.pyYAML.first, 0) << readings.pyYAML.second;
    EXPECT_EQ(readings.jsYAML.first, 0) << readings.jsYAML.second;
    // A zero status alone would also come from a checker that stopped early or read no cases, so
    // the number it reports must match.
    EXPECT_EQ(checkedCount(readings.pyYAML.second), cases.size());
    EXPECT_EQ(checkedCount(readings.jsYAML.second), cases.size());
}

TEST(FrontMatterFaults, ShapesReadAsOtherReadersReadThem) {
    const EditableNoteDocument multiLine(faultNotes()[2]);
    using Items = std::vector<std::string>;
    // A line break inside a plain or quoted value folds to one space, and the indentation of the
    // next line is dropped.
    EXPECT_EQ(multiLine.frontMatter.value("description"), "a long text wrapped onto a second line");
    EXPECT_EQ(multiLine.frontMatter.values("tags"), (Items{"a", "b", "c"}));
    EXPECT_EQ(multiLine.frontMatter.values("flow"), (Items{"x", "y"}));
    EXPECT_EQ(multiLine.frontMatter.value("quoted"), "one two");
    // A literal block keeps its breaks: the two blank lines between the words make three line
    // feeds in a row.
    EXPECT_EQ(multiLine.frontMatter.value("block"), "one\n\n\ntwo");
    EXPECT_EQ(multiLine.frontMatter.values("items"), (Items{"a continued", "b"}));
    EXPECT_EQ(multiLine.frontMatter.values("bare"), (Items{"p", "q"}));
    EXPECT_EQ(multiLine.frontMatter.value("after"), "z");
    // A nested mapping has no value to show, yet its name counts as taken and its lines are
    // listed, so that they are not lost from sight.
    EXPECT_FALSE(multiLine.frontMatter.value("nested"));
    EXPECT_TRUE(multiLine.frontMatter.containsProperty("nested"));
    EXPECT_EQ(multiLine.frontMatter.linesNotShownAsProperties(), (Items{"nested:", "  a: 1", "  b: [2,", "  3]"}));

    // Escapes, whichever way they were written.
    const NoteFrontMatter escapes("a: \"\\a\\e\\x7f\\u00e9\\U0001F600\\N\\L\\t\\0\\/\\ \\_\"\nb: \"C:\\path\\q\"\n");
    // The length is given because the string holds a NUL. It counts UTF-8 bytes: 3 for the first
    // controls, 2 for é, 4 for the emoji, 2 and 3 for the next two characters, then tab, NUL,
    // slash and space, and 2 for the no-break space, 20 in all.
    EXPECT_EQ(escapes.value("a"), std::string("\x07\x1B\x7F\u00E9\U0001F600\u0085\u2028\t\0/ \u00A0", 20));
    // Neither \p nor \q is an escape in YAML, so both backslashes are expected to stay as ordinary
    // characters.
    EXPECT_EQ(escapes.value("b"), "C:\\path\\q");

    // A byte-order mark opens the block with the delimiter line and stays where it was.
    EditableNoteDocument marked(faultNotes()[6]);
    EXPECT_EQ(marked.frontMatter.value("title"), "x");
    marked.frontMatter = marked.frontMatter.setting("title", "y", Kind::text);
    EXPECT_EQ(marked.rendered(), "\xEF\xBB\xBF---\ntitle: y\nkept: [1, 2]\n---\nBody\n");
    // With the last property gone the delimiter lines go too, but the mark remains as the first
    // bytes of the file.
    marked.frontMatter = marked.frontMatter.removing("title").removing("kept");
    EXPECT_EQ(marked.rendered(),
              "\xEF\xBB\xBF"
              "Body\n");

    // Emptying the block before a body that opens with its own delimiter lines keeps the block.
    EditableNoteDocument delimited(faultNotes()[4]);
    delimited.frontMatter = delimited.frontMatter.removing("only");
    // Without the empty block, the body's own first line would be taken as an opening delimiter
    // and "looks" would turn into a property the next time the note is read.
    EXPECT_EQ(delimited.rendered(), "---\n---\n---\nlooks: like front matter\n---\nBody\n");
    EditableNoteDocument plain("---\nonly: x\n---\nBody\n");
    plain.frontMatter = plain.frontMatter.removing("only");
    EXPECT_EQ(plain.rendered(), "Body\n");

    // A quote before a combining mark is still a quote.
    const EditableNoteDocument marks(faultNotes()[8]);
    EXPECT_EQ(marks.frontMatter.value("k"), "\u0301x");
    EXPECT_EQ(marks.frontMatter.values("l"), (Items{"\u0301a", "b"}));
    EXPECT_EQ(marks.frontMatter.value("m"), "\u0308");
    // The rule holds for quoted keys as well as for values and list items.
    EXPECT_EQ(NoteFrontMatter("\"\u0301k\": v\n").value("\u0301k"), "v");
}

// --- Two thousand random edits over the fixture vault ---

class RandomValues {
public:
    // A fixed seed repeats the same edits in every run, so a failure can be reproduced. The
    // engine's numbers are laid down by the C++ standard but the distribution's are not, so
    // another standard library may draw other edits.
    explicit RandomValues(unsigned seed) : random_(seed) {}

    // Answers 0 to count - 1, each equally likely. The count must be at least 1, because 0 - 1
    // wraps around to the largest value and the answer would be no usable index.
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    // Pieces that have broken YAML writers: controls, quotes, colons, number signs, a leading
    // "@", combining marks, emoji, words YAML reads as something else.
    std::string text() {
        static const std::vector<std::string> pieces{"a",
                                                     "Word",
                                                     "7",
                                                     " ",
                                                     "\t",
                                                     "\x01",
                                                     "\x07",
                                                     "\x1B",
                                                     "\x7F",
                                                     "\u0080",
                                                     "\u0085",
                                                     "\u009F",
                                                     "\n",
                                                     "\r\n",
                                                     "\r",
                                                     std::string(1, '\0'),
                                                     "\"",
                                                     "'",
                                                     "\\",
                                                     ":",
                                                     ": ",
                                                     "#",
                                                     " #",
                                                     "@",
                                                     "-",
                                                     "- ",
                                                     "[",
                                                     "]",
                                                     "{",
                                                     "}",
                                                     ",",
                                                     ", ",
                                                     "&",
                                                     "*",
                                                     "!",
                                                     "|",
                                                     ">",
                                                     "%",
                                                     "`",
                                                     "?",
                                                     "\u0301",
                                                     "\u0308",
                                                     "\U0001F600",
                                                     "\U0001F44D\U0001F3FD",
                                                     "\U0001F1E9\U0001F1EA",
                                                     "\u00E9",
                                                     "\u6F22\u5B57",
                                                     "\u200B",
                                                     "\uFEFF",
                                                     "\u2028",
                                                     "\u00A0",
                                                     "yes",
                                                     "null",
                                                     "~",
                                                     "42",
                                                     "2024-01-02",
                                                     "0x1F",
                                                     ".5",
                                                     "<<",
                                                     "="};
        // One text in eight starts with "@"; one to five random pieces follow. The result can
        // still be empty, for instance when only a space and a tab were drawn, and callers have to
        // cope with that.
        std::string value = below(8) == 0 ? "@" : "";
        for (std::size_t count = 1 + below(5); count > 0; --count) value += pieces[below(pieces.size())];
        // Setting trims a value's white space and line breaks; what is meant is what remains.
        return std::string(platform::trimming(value, platform::CharacterClass::whitespaceAndNewlines));
    }

    std::string name() {
        // Draws again until a name is accepted, so the number of random draws behind one name
        // varies.
        for (;;) {
            std::string name = text();
            if (NoteFrontMatter::isValidName(name)) return name;
        }
    }

private:
    std::mt19937 random_;
};

// The UTF-8 bytes of the byte-order mark.
constexpr std::string_view mark = "\xEF\xBB\xBF";
std::string_view withoutMark(std::string_view text) { return text.starts_with(mark) ? text.substr(mark.size()) : text; }

// The case indices a checker's output names as unreadable to it.
std::set<std::size_t> unreadableCases(const std::string& output) {
    std::set<std::size_t> indices;
    const std::size_t at = output.rfind("unreadable:");
    if (at == std::string::npos) return indices;
    // Takes the rest of the line after the 11 characters of the word: "unreadable: 7 14" gives 7
    // and 14. If no line feed follows, the length becomes very large and substr stops at the end
    // of the text.
    std::istringstream line(output.substr(at + 11, output.find('\n', at) - at - 11));
    for (std::size_t index; line >> index;) indices.insert(index);
    return indices;
}

// Edits build on one another here: each one starts from what the previous edit of the same note
// left, after rendering and rereading. Damage that a single edit hides can so come to light in a
// later one.
TEST(FrontMatterFaults, TwoThousandRandomEditsReadAsMeant) {
    RandomValues random(20261218);
    const auto originals = fixtureNotes();
    std::vector<EditableNoteDocument> documents(originals.begin(), originals.end());

    // The notes whose front matter both readers take at all. Blocks that never were YAML to them
    // (a line without a colon, a key written twice, a date that does not exist) are edited too,
    // but only our own reader can check those edits.
    nlohmann::json probes = nlohmann::json::array();
    for (const auto& document : documents) {
        // Nothing is expected of these blocks, so a probe only asks whether a reader can take the
        // block at all.
        probes.push_back({{"yaml", document.frontMatter.rawContent()}, {"expect", nlohmann::json::array()}});
    }
    const auto probed = readOutside(probes);
    std::set<std::size_t> unreadable = unreadableCases(probed.pyYAML.second);
    // A note that either reader refuses is left out for both, so that the same cases go to each of
    // them.
    unreadable.merge(unreadableCases(probed.jsYAML.second));
    for (const std::string* output : {&probed.pyYAML.second, &probed.jsYAML.second}) {
        // Every probe must be accounted for as either checked or unreadable. Otherwise a checker
        // that failed to start would name no unreadable notes, and all of them would wrongly count
        // as readable.
        ASSERT_EQ(checkedCount(*output) + unreadableCases(*output).size(), documents.size()) << *output;
    }
    // With sixty notes fewer than twenty may be unreadable, which keeps most of the vault under
    // the eyes of the outside readers.
    ASSERT_LT(unreadable.size(), documents.size() / 3) << probed.pyYAML.second << probed.jsYAML.second;

    nlohmann::json cases = nlohmann::json::array();
    std::map<std::string, std::size_t> kinds;
    std::size_t ownReaderOnly = 0;
    constexpr std::size_t wanted = 2000;
    // Only cases for the outside readers count towards the goal. Draws that are given up and edits
    // of unreadable notes come on top, so more than two thousand edits are made in all.
    while (cases.size() < wanted) {
        const std::size_t which = random.below(documents.size());
        EditableNoteDocument& document = documents[which];
        // A copy, because the document behind the reference is replaced further down and the
        // comparison still needs the old state.
        const NoteFrontMatter before = document.frontMatter;

        // Names written once: a key written twice reads differently elsewhere.
        std::vector<std::string> names;
        std::map<std::string, int> counts;
        // Counts every key in the block, also nested mappings, which are not among the properties.
        for (const auto& extent : front_matter_syntax::headerExtents(before.rawContent())) ++counts[extent.key];
        for (const auto& property : before.properties()) {
            if (counts[property.name] == 1) names.push_back(property.name);
        }
        // Two draws in three take a key that is there; the rest, and all draws on a note without
        // usable names, make up a new one. The empty check comes first, so below() is not called
        // with zero.
        const bool existing = !names.empty() && random.below(3) > 0;
        const std::string name = existing ? names[random.below(names.size())] : random.name();

        std::optional<Edit> edit;
        std::string kind;
        // Out of ten draws four set a text, one a list and one a typed value; two remove and two
        // rename.
        switch (random.below(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                edit = settingText(before, name, random.text());
                kind = "text";
                break;
            case 4: {
                std::vector<std::string> items;
                // Zero to three items, so the empty list is drawn too.
                for (std::size_t count = random.below(4); count > 0; --count) items.push_back(random.text());
                edit = settingList(before, name, items);
                kind = "list";
                break;
            }
            case 5: {
                // Each value comes with the kind our writer takes and the word the checkers use
                // for it. No own reading is noted for these edits, so their values are checked by
                // the outside readers alone.
                static const std::vector<std::pair<std::string, std::pair<Kind, const char*>>> typed{
                    {"42", {Kind::number, "number"}},
                    {"-3.25", {Kind::number, "number"}},
                    {"true", {Kind::checkbox, "checkbox"}},
                    {"False", {Kind::checkbox, "checkbox"}},
                    {"2024-05-06", {Kind::date, "date"}}};
                const auto& [value, valueKind] = typed[random.below(typed.size())];
                edit = Edit{"setting " + name + " to " + value, before.setting(name, value, valueKind.first)};
                edit->expect.push_back({{"key", name}, {"kind", valueKind.second}, {"value", value}});
                edit->changed = {name};
                kind = "typed";
                break;
            }
            case 6:
            case 7:
                // A name that is not there cannot be removed. This goes on with the outer loop
                // before the document has been touched, so the draw simply does not count.
                if (!existing) continue;
                edit = removing(before, name);
                kind = "remove";
                break;
            default:
                if (!existing) continue;
                edit = renaming(before, name, random.name());
                // The new name is random and can be refused; nothing has been changed yet, so
                // another edit is drawn.
                if (!edit) continue;
                kind = "rename";
        }

        const std::string body = document.body;
        document.frontMatter = edit->after;
        // As a save and the next open would see it.
        document = EditableNoteDocument(document.rendered());
        const std::string context = edit->what + " in\n" + before.rawContent();
        // A note's byte-order mark stays first; without front matter it reads as part of the body.
        EXPECT_EQ(withoutMark(document.body), withoutMark(body)) << context;
        // Compared with the original note, not with the last state: through the whole chain of
        // edits the mark may neither be lost nor appear on a note that had none.
        EXPECT_EQ(document.rendered().starts_with(mark), originals[which].starts_with(mark)) << context;
        expectOwnReadings(*edit, document, context);

        // Decided once from the untouched notes. A note stays in this group even if later edits
        // happen to remove what the readers could not take.
        if (unreadable.contains(which)) {
            ++ownReaderOnly;
            continue;
        }
        cases.push_back(outsideCase(before, *edit));
        ++kinds[kind];
    }
    // The draws are random, so this makes sure that no kind of edit was hardly tried. A kind that
    // never came up reads as 0 and fails.
    for (const char* kind : {"text", "list", "typed", "remove", "rename"}) EXPECT_GE(kinds[kind], 100u) << kind;
    std::cout << "edits checked by both readers: " << cases.size() << " (text " << kinds["text"] << ", list "
              << kinds["list"] << ", typed " << kinds["typed"] << ", remove " << kinds["remove"] << ", rename "
              << kinds["rename"] << "); by our reader only: " << ownReaderOnly << "\n";

    const auto readings = readOutside(cases);
    EXPECT_EQ(readings.pyYAML.first, 0) << readings.pyYAML.second;
    EXPECT_EQ(readings.jsYAML.first, 0) << readings.jsYAML.second;
    // Here every case has to be checked, unlike the probes: an edit that makes a readable note
    // unreadable lowers the count and fails.
    EXPECT_EQ(checkedCount(readings.pyYAML.second), wanted) << readings.pyYAML.second;
    EXPECT_EQ(checkedCount(readings.jsYAML.second), wanted) << readings.jsYAML.second;
}

}  // namespace
}  // namespace tovu
