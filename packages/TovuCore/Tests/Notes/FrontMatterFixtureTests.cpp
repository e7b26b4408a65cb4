// A vault of varied notes: every note renders back byte for byte, every edit touches only the
// lines of its own property, and what the writers produce reads the same in PyYAML and js-yaml.

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuCore/Notes/NoteFrontMatter.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace tovu {
namespace {

using Kind = NoteFrontMatter::ValueKind;
using tovu::testing::TemporaryDirectory;
using tovu::testing::readFile;
using tovu::testing::sourceRoot;
using tovu::testing::writeFile;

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

const std::vector<std::string> bodies{"Body text.\n", "\n# Heading\n\nParagraph\n", ""};

// Sixty notes: each block with LF line ends, with CR LF line ends, and under a header variant.
std::vector<std::string> fixtureNotes() {
    std::vector<std::string> notes;
    for (std::size_t index = 0; index < 60; ++index) {
        const std::string& block = blocks[index % blocks.size()];
        const std::string& body = bodies[index % bodies.size()];
        std::string note = "---\n" + block + (block.empty() || block.ends_with('\n') ? "" : "\n") + "---\n" + body;
        switch (index / blocks.size()) {
        case 0: break;
        case 1: {
            std::string crlf;
            for (char c : note) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            note = crlf;
            break;
        }
        default:
            switch (index % 4) {
            case 0: note = "\xEF\xBB\xBF" + note; break;
            case 1: note = "--- \n" + note.substr(4); break;
            case 2: note = note.substr(0, note.rfind("---\n")) + "never closed\n"; break;
            case 3: note = "---\n" + block + (block.empty() || block.ends_with('\n') ? "" : "\n") + "---"; break;
            }
        }
        notes.push_back(note);
    }
    return notes;
}

struct LineChange {
    std::size_t first = 0;      // first changed line of the old text
    std::size_t removed = 0;    // old lines replaced
    std::size_t inserted = 0;   // new lines in their place
};

LineChange lineDiff(const std::string& before, const std::string& after) {
    // Cut at every line feed; a CR stays on its line, so a CR LF line end that changes shows.
    const auto old = front_matter_syntax::rawLines(before);
    const auto fresh = front_matter_syntax::rawLines(after);
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < fresh.size() && old[prefix] == fresh[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < fresh.size() - prefix &&
           old[old.size() - 1 - suffix] == fresh[fresh.size() - 1 - suffix]) {
        ++suffix;
    }
    return {prefix, old.size() - prefix - suffix, fresh.size() - prefix - suffix};
}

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

TEST(FrontMatterFixture, EditsChangeOnlyTheirOwnLines) {
    std::size_t edited = 0;
    for (const std::string& note : fixtureNotes()) {
        const EditableNoteDocument document(note);
        if (document.frontMatter.isEmpty()) continue;
        std::set<std::string> seen;
        for (const auto& entry : document.frontMatter.parsedProperties()) {
            const std::string& name = entry.property.name;
            if (!seen.insert(name).second) continue;
            // The block's first line is the note's second.
            const std::size_t first = entry.firstLine + 1;
            const std::size_t count = entry.endLine - entry.firstLine;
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
            if (auto renamed = document.frontMatter.renaming(name, "renamed key")) {
                EXPECT_EQ(check(*renamed, "renaming").removed, 1u) << name << " in\n" << note;
            }
            if (document.frontMatter.properties().size() > 1) check(document.frontMatter.removing(name), "removing");
        }
        // A new property is only added.
        EditableNoteDocument added = document;
        added.frontMatter = added.frontMatter.setting("brand new", "value", Kind::text);
        const LineChange change = lineDiff(note, added.rendered());
        EXPECT_EQ(change.removed, 0u) << note;
        EXPECT_EQ(change.inserted, 1u) << note;
    }
    EXPECT_GT(edited, 100u);
}

// Expected readings of every property of a written front matter, in the checkers' terms.
nlohmann::json expectations(const NoteFrontMatter& frontMatter) {
    nlohmann::json expect = nlohmann::json::array();
    for (const auto& property : frontMatter.properties()) {
        nlohmann::json entry{{"key", property.name}};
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
            entry["kind"] = NoteFrontMatter::rawValue(property.valueKind);
            entry["value"] = property.rawValue;
        }
        expect.push_back(entry);
    }
    return expect;
}

nlohmann::json writtenFrontMatters() {
    const std::vector<std::string> texts{
        "Plain", "two words", "42", "2024-01-02", "hello_world.md", "yes", "Off", "~", "null", "NULL", "-dash",
        "caf\u00E9", "say \"hi\"", "back\\slash", "colon: inside", "# hash", "a, b", "[bracket", "{brace}", "*star",
        "&anchor", "!tag", "|pipe", ">gt", "%pct", "@at", "`tick", "'single'", "0x1F", "1_000", ".inf", ".NaN", "0o17",
        "0b101", "+12", "tab\there", " padded ", "emoji \U0001F600", "line\nbreak", "cr\rbreak", "ls\u2028sep",
        "\u20AC", "true", "False", "On", "1e5", "1.", "-", "--", "---", "...", "key: value", "x #y", "''", "\"\"",
        "a/b@c+d-e.f", "?question", "=", "<<", "2024-03-01T10:30:00"};
    nlohmann::json cases = nlohmann::json::array();
    const auto add = [&](const NoteFrontMatter& frontMatter) {
        cases.push_back({{"yaml", frontMatter.rawContent()}, {"expect", expectations(frontMatter)}});
    };

    NoteFrontMatter textValues;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        textValues = textValues.setting("k" + std::to_string(index), texts[index], Kind::text);
    }
    add(textValues);

    NoteFrontMatter typed;
    const std::vector<std::pair<std::string, Kind>> values{
        {"42", Kind::number},          {"-3.5", Kind::number},       {".5", Kind::number},
        {"+7", Kind::number},          {"0.25", Kind::number},       {"true", Kind::checkbox},
        {"False", Kind::checkbox},     {"yes", Kind::checkbox},      {"", Kind::checkbox},
        {"2024-03-01", Kind::date},    {"2024-03-01T10:30:00", Kind::dateTime},
        {"2024-03-01 10:30:15", Kind::dateTime}, {"", Kind::text}};
    for (std::size_t index = 0; index < values.size(); ++index) {
        typed = typed.setting("t" + std::to_string(index), values[index].first, values[index].second);
    }
    add(typed);

    NoteFrontMatter lists;
    lists = lists.setting("l1", "a, b, c", Kind::list);
    lists = lists.setting("l2", "[\"a, b\", c]", Kind::tags);
    lists = lists.setting("l3", "yes, no, 42, 2024-01-01, caf\u00E9, 0x1F, null", Kind::aliases);
    lists = lists.settingList("l4", {"", " spaced ", "a, b", "yes", "42", "#tag", "- dash", "line\nbreak", "~"});
    lists = lists.settingList("l5", {});
    lists = lists.setting("l6", "", Kind::list);
    lists = NoteFrontMatter("l7: [x]\n" + lists.rawContent()).setting("l7", "p, q", Kind::list);
    add(lists);

    NoteFrontMatter keys;
    for (const std::string key : {"plain", "with space", "true", "42", "key: colon", "trailing ", "My key/sub-part.v2",
                                   "\u043A\u043B\u044E\u0447", "0x1F", "#hash", "a\"quote", "back\\slash", "null", "~",
                                   "line\nbreak", "_under", "1_000", "- dash"}) {
        keys = keys.setting(key, "v", Kind::text);
    }
    add(keys);

    NoteFrontMatter renamed("old: v\nother: [a, b]\n");
    for (const std::string name : {"yes", "a: b", "\u00E9t\u00E9", "42"}) {
        if (auto next = renamed.renaming(renamed.properties().front().name, name)) renamed = *next;
        add(renamed);
    }
    return cases;
}

// Runs a checker and answers its exit status and output.
std::pair<int, std::string> run(const std::string& command, const TemporaryDirectory& folder) {
    const auto output = folder / "output.txt";
    const int status = std::system((command + " > '" + output.string() + "' 2>&1").c_str());
    return {status, readFile(output)};
}

class WrittenFrontMatter : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(folder / "cases.json", writtenFrontMatters().dump());
        scripts = sourceRoot() / "packages/TovuCore/Tests/Notes/yaml";
    }
    TemporaryDirectory folder;
    std::filesystem::path scripts;
};

TEST_F(WrittenFrontMatter, ReadsTheSameInPyYAML) {
    const auto [status, output] =
        run("/usr/bin/python3 '" + (scripts / "check_pyyaml.py").string() + "' '" + (folder / "cases.json").string() + "'", folder);
    EXPECT_EQ(status, 0) << output;
}

TEST_F(WrittenFrontMatter, ReadsTheSameInJsYaml) {
    const auto jsYaml = sourceRoot() / "third_party/node_modules/js-yaml";
    ASSERT_TRUE(std::filesystem::exists(jsYaml)) << "run npm ci in third_party";
    const auto [status, output] = run("node '" + (scripts / "check_js_yaml.js").string() + "' '" + jsYaml.string() + "' '" +
                                          (folder / "cases.json").string() + "'",
                                      folder);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace tovu
