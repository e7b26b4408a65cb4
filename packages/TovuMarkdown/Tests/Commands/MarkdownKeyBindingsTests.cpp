/*
 * Checks the table that gives each formatting action its key chord, the lookup from a chord back
 * to its action, and the JSON form of both. The bindings sit behind static functions and are
 * shared by the whole process: set() replaces the table, resetToDefaults() brings back the factory
 * one, and action() and current() read whichever is in force. Every test therefore uses a fixture
 * that resets the table afterwards. The last test lets several threads read and replace it at
 * once.
 */
#include "TovuMarkdown/Commands/MarkdownKeyBindings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using Action = MarkdownShortcutAction;
namespace Actions = MarkdownShortcutActions;

// The flags after the key are command, shift, option and control, in that order. Four bare
// booleans are easily swapped, so the tests build plain Command chords through this.
MarkdownKeyChord command(std::string_view key, bool shift = false) {
    return MarkdownKeyChord(key, true, shift, false, false);
}

class MarkdownKeyBindingsTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a table set by one test does not reach the next.
    void TearDown() override { MarkdownKeyBindings::resetToDefaults(); }
};

TEST_F(MarkdownKeyBindingsTest, FactoryTable) {
    // Twelve of the 17 actions; the ones left out are headings 1 to 5. Bold and Quote share the
    // key "b" and differ only in shift, so a lookup that ignored shift would fail here.
    const std::vector<std::tuple<Action, const char*, const char*, bool>> rows{
        {Action::bold, "Bold", "b", false},
        {Action::italic, "Italic", "i", false},
        {Action::inlineCode, "Code", "e", false},
        {Action::link, "Link", "k", false},
        {Action::strikethrough, "Strikethrough", "x", true},
        {Action::highlight, "Highlight", "h", true},
        {Action::blockquote, "Quote", "b", true},
        {Action::bulletList, "Bulleted List", "8", true},
        {Action::numberedList, "Numbered List", "7", true},
        {Action::toggleCheckbox, "Toggle Checkbox", "l", false},
        {Action::bodyText, "Body Text", "0", false},
        {Action::heading6, "Heading 6", "6", false},
    };
    for (const auto& [action, title, key, shift] : rows) {
        EXPECT_EQ(Actions::title(action), title);
        EXPECT_EQ(Actions::defaultChord(action), command(key, shift)) << title;
        EXPECT_EQ(MarkdownKeyBindings::action(command(key, shift)), action) << title;
        EXPECT_EQ(Actions::fromRawValue(Actions::rawValue(action)), action);
    }
    EXPECT_EQ(MarkdownKeyBindings::defaultBindings().size(), 17u);
    EXPECT_EQ(Actions::allCases.front(), Action::bold);
    EXPECT_EQ(Actions::allCases.back(), Action::heading6);
    EXPECT_EQ(Actions::command(Action::heading3), MarkdownCommand::setHeading(3));
    // "Bold" is the title, which is not accepted as a raw value.
    EXPECT_EQ(Actions::fromRawValue("Bold"), std::nullopt);
    // Option or Control held make another chord.
    EXPECT_EQ(MarkdownKeyBindings::action(MarkdownKeyChord("b", true, false, true, false)), std::nullopt);
    EXPECT_EQ(MarkdownKeyBindings::action(MarkdownKeyChord("b", false, false, false, true)), std::nullopt);
}

TEST_F(MarkdownKeyBindingsTest, ChordsNormaliseTheirKey) {
    EXPECT_EQ(command("B"), Actions::defaultChord(Action::bold));
    // On a US keyboard Shift-8 types "*", so a key event may report either one. The constructor
    // turns it back into "8", and both find the same binding.
    EXPECT_EQ(command("*", true).key, "8");
    EXPECT_EQ(MarkdownKeyBindings::action(command("*", true)), Action::bulletList);
    EXPECT_EQ(MarkdownKeyBindings::action(command("&", true)), Action::numberedList);
    EXPECT_EQ(MarkdownKeyChord::unshifted("("), "9");
    EXPECT_EQ(MarkdownKeyChord::unshifted(")"), "0");
    // Only a single character is mapped; a longer string comes back unchanged.
    EXPECT_EQ(MarkdownKeyChord::unshifted("**"), "**");
    EXPECT_EQ(MarkdownKeyChord::unshifted("a"), "a");
    EXPECT_EQ(command("É").key, "é");
}

TEST_F(MarkdownKeyBindingsTest, SetAndReset) {
    // Two actions may hold the same chord. The lookup then answers bold, while current() still has
    // both entries. Command-I finds nothing, because set() replaces the whole table and does not
    // merge with the defaults.
    MarkdownKeyBindings::set({{Action::bold, command("b")}, {Action::italic, command("b")}});
    EXPECT_EQ(MarkdownKeyBindings::action(command("b")), Action::bold);
    EXPECT_EQ(MarkdownKeyBindings::action(command("i")), std::nullopt);
    EXPECT_EQ(MarkdownKeyBindings::current().size(), 2u);

    MarkdownKeyBindings::set({{Action::italic, command("b")}, {Action::heading1, command("j", true)}});
    EXPECT_EQ(MarkdownKeyBindings::action(command("b")), Action::italic);
    EXPECT_EQ(MarkdownKeyBindings::action(command("j", true)), Action::heading1);
    EXPECT_EQ(MarkdownKeyBindings::action(command("1")), std::nullopt);

    // An empty table is valid and leaves every chord unbound until the reset.
    MarkdownKeyBindings::set({});
    EXPECT_EQ(MarkdownKeyBindings::action(command("b")), std::nullopt);
    MarkdownKeyBindings::resetToDefaults();
    EXPECT_EQ(MarkdownKeyBindings::action(command("b")), Action::bold);
    EXPECT_EQ(MarkdownKeyBindings::current(), MarkdownKeyBindings::defaultBindings());
}

TEST_F(MarkdownKeyBindingsTest, KeyEquivalentsUseTheFactoryTable) {
    // With the current table emptied, the matches below can only come from the factory one.
    MarkdownKeyBindings::set({});
    EXPECT_EQ(MarkdownCommand::fromKeyEquivalent("2", false), MarkdownCommand::setHeading(2));
    EXPECT_EQ(MarkdownCommand::fromKeyEquivalent("x", false), std::nullopt);
    EXPECT_EQ(MarkdownCommand::fromKeyEquivalent("X", true),
              MarkdownCommand(MarkdownCommand::Case::toggleStrikethrough));
    EXPECT_EQ(MarkdownCommand::fromKeyEquivalent("b", true), MarkdownCommand(MarkdownCommand::Case::toggleBlockquote));
    EXPECT_EQ(MarkdownCommand::fromKeyEquivalent("*", true), MarkdownCommand(MarkdownCommand::Case::toggleBullet));
}

// The program is put between single quotes for the shell, so it must not contain one itself. If
// the pipe cannot be opened the result is empty, which the caller has to check.
std::string python(const std::string& program) {
    const std::string commandLine = "python3 -c '" + program + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(commandLine.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

TEST_F(MarkdownKeyBindingsTest, ChordJSON) {
    const auto chord = MarkdownKeyChord("k", true, true, false, true);
    // ordered_json keeps the fields in the order they were written; plain json would sort them,
    // and the exact text below would not match.
    nlohmann::ordered_json written = chord;
    EXPECT_EQ(written.dump(), R"({"key":"k","command":true,"shift":true,"option":false,"control":true})");
    EXPECT_EQ(nlohmann::json::parse(written.dump()).get<MarkdownKeyChord>(), chord);

    // Written by another program, the key as it stands.
    const auto fromPython = python(
        R"(import json; print(json.dumps({"control": False, "key": "B", "option": True, "shift": False, "command": True})))");
    ASSERT_FALSE(fromPython.empty());
    const auto decoded = nlohmann::json::parse(fromPython).get<MarkdownKeyChord>();
    // Decoding keeps "B" as it stands, where the constructor would lower it to "b". A decoded
    // chord can therefore differ from one built in code for the same key.
    EXPECT_EQ(decoded.key, "B");
    EXPECT_TRUE(decoded.command);
    EXPECT_TRUE(decoded.option);
    EXPECT_FALSE(decoded.shift);

    // All five fields are required with their own type: the first text lacks "control", the second
    // has a string for a flag, the third a number for the key.
    for (const char* bad : {R"({"key":"b","command":true,"shift":false,"option":false})",
                            R"({"key":"b","command":"yes","shift":false,"option":false,"control":false})",
                            R"({"key":1,"command":true,"shift":false,"option":false,"control":false})"}) {
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<MarkdownKeyChord>(), nlohmann::json::exception) << bad;
    }
    EXPECT_EQ(nlohmann::json(Action::bulletList).dump(), "\"bulletList\"");
    EXPECT_EQ(nlohmann::json::parse("\"heading2\"").get<Action>(), Action::heading2);
    EXPECT_THROW((void)nlohmann::json::parse("\"heading7\"").get<Action>(), nlohmann::json::exception);
}

TEST_F(MarkdownKeyBindingsTest, ReadersNeverSeeAnIndexApartFromTheBindings) {
    // Writers switch between the factory table and one where bold sits on Command-J while readers
    // look up; run under ThreadSanitizer this shows the tables are only touched under their lock.
    const MarkdownKeyBindings::Bindings moved = [] {
        // Differs from the factory table only in bold's chord, so readers should find 17 entries
        // whichever table is in force.
        auto b = MarkdownKeyBindings::defaultBindings();
        b[Action::bold] = command("j");
        return b;
    }();
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Threads 0 and 4 write, the other six read.
                if (t % 4 == 0) {
                    if (i % 2)
                        MarkdownKeyBindings::set(moved);
                    else
                        MarkdownKeyBindings::resetToDefaults();
                } else {
                    const auto current = MarkdownKeyBindings::current();
                    if (current.size() != 17 ||
                        (current.at(Action::bold) != command("b") && current.at(Action::bold) != command("j")))
                        ++torn;
                    const auto b = MarkdownKeyBindings::action(command("b"));
                    const auto j = MarkdownKeyBindings::action(command("j"));
                    // The two lookups are separate calls, and a write may fall between them, so
                    // finding both chords or neither is allowed. Only an answer other than bold
                    // counts as torn.
                    if ((b && b != Action::bold) || (j && j != Action::bold)) ++torn;
                }
            }
        });
    }
    // Joined before torn is read and before the fixture resets the table.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tovu
