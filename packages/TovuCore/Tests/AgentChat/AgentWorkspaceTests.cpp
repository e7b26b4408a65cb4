/*
 * Checks what stands between a conversation and the vault's tools: the cap on a tool's answer, the
 * context that asks for approval and keeps shared state, and the workspace that runs calls and
 * undoes a turn. A call goes through SingleVaultAgentWorkspace to the tool box, and listings
 * longer than the cap come back shortened, with a note on how to see the rest. The first tests
 * take the cap and the context alone; the later ones run real tools on a vault filled for the
 * purpose. The last two follow the advice in the notes and check that it leads to entries the cut
 * answer left out.
 */
#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"

#include "../AgentTools/AgentToolboxFixture.h"
#include "TovuPlatform/text/Graphemes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace tovu {
namespace {

using namespace std::chrono_literals;

AgentToolOutput output(std::string content) { return AgentToolOutput{std::move(content), {}}; }

// The cut note of a tool: it names only that tool's arguments, or the tool that reaches the rest.
std::string note(const std::string& tool, std::int64_t kept, std::int64_t total) {
    const std::map<std::string, std::string> advice{
        {"search_notes",
         "narrow with query (a path:folder, tag:name or title:words filter), or a smaller limit to see the rest"},
        {"search",
         "narrow with query (a path:folder, tag:name or title:words filter), or a smaller limit to see the rest"},
        {"search_text", "narrow with paths, path, glob, or a smaller limit to see the rest"},
        {"glob_files", "narrow with path, pattern, or a smaller limit to see the rest"},
        {"list_directory",
         "list_directory takes only path: see the rest with list_directory of a subfolder, or glob_files with path "
         "and pattern"},
        {"list_recent_notes",
         "list_recent_notes takes only limit: see the rest with glob_files (pattern \"**/*.md\", narrowed with path), "
         "which gives each note's modified time"},
    };
    // The lookup throws for a tool without an entry, so a case for a new tool needs its advice
    // added above.
    return "\n\n[cut to the first " + std::to_string(kept) + " of " + std::to_string(total) + " characters; " +
           advice.at(tool) + "]";
}

TEST(AgentToolOutputCap, CutsListingsAtTheirLastWholeLine) {
    const std::string line(99, 'a');  // 100 characters with its line feed
    std::string listing;
    for (int i = 0; i < 80; ++i) listing += line + "\n";
    ASSERT_EQ(listing.size(), 8000U);
    struct Case {
        std::string content;
        std::string tool;
        // No value means the answer is not cut, whatever its length.
        std::optional<std::int64_t> cap;
        std::string expected;
    };
    const std::string oneLine(9000, 'x');
    // "é" written as e and a combining accent is one character of three bytes.
    std::string combined;
    // 400 characters in 1200 bytes, which tells a cut by characters from a cut by bytes.
    for (int i = 0; i < 400; ++i) combined += "e\u0301";
    std::string crlf;
    // A carriage return with its line feed is one character, so each line has 3 characters in 4
    // bytes: 300 characters in all.
    for (int i = 0; i < 100; ++i) crlf += "ab\r\n";
    // Two closing notes of 100 characters in all.
    const std::string closing = "\n\n[" + std::string(44, 'm') + "]\n\n[" + std::string(48, 'k') + "]";
    // What is kept is the cap less the note's length as written ("%d" for each number) and 10.
    const std::vector<Case> cases{
        {listing, "search_notes", 8000, listing},
        {listing + "b", "search_notes", 8000, listing.substr(0, 7800 - 1) + note("search_notes", 7799, 8001)},
        {listing + "b", "list_directory", std::nullopt, listing + "b"},
        {listing + "b", "list_directory", 8000, listing.substr(0, 7800 - 1) + note("list_directory", 7799, 8001)},
        {std::string(20000, 'r'), "read_file", 8000, std::string(20000, 'r')},
        {oneLine, "glob_files", 8000, oneLine.substr(0, 8000 - 103 - 10) + note("glob_files", 7887, 9000)},
        {oneLine, "search_text", 8000, oneLine.substr(0, 8000 - 107 - 10) + note("search_text", 7883, 9000)},
        {oneLine, "search_text", 117, note("search_text", 0, 9000)},
        {oneLine, "search", 100, note("search", 0, 9000)},
        {combined, "list_recent_notes", 230, combined.substr(0, 35 * 3) + note("list_recent_notes", 35, 400)},
        {crlf, "search_notes", 186, crlf.substr(0, 11 * 4) + note("search_notes", 33, 300)},
        // The notes an answer closes with speak of all of it: a cut keeps them.
        {listing + "b" + closing, "search_text", 8000,
         listing.substr(0, 7800 - 100 - 1) + closing + note("search_text", 7699, 8001 + 100)},
        {listing + "\n\n[a note\nof two lines]", "search_text", 8000,
         listing.substr(0, 7800 - 1) + note("search_text", 7799, 8000 + 23)},
        {listing + "\n\n[" + std::string(1000, 'n') + "]", "search_text", 8000,
         listing.substr(0, 7800 - 1) + note("search_text", 7799, 8000 + 1004)},
    };
    // In the accent case 230 - 185 - 10 = 35 characters are kept, or 105 bytes. In the CRLF case
    // 186 - 143 - 10 = 33 characters are exactly 11 lines, and the last line break stays. The two
    // closing notes take 100 from the room of 7883, so 7783 are left, 77 lines fit and 7699
    // characters are kept. A bracketed block with a line feed inside, or one of 1004 characters,
    // is not taken for a closing note and is cut off with the rest.
    for (const auto& c : cases) {
        const auto cut = AgentToolOutputCap::apply(output(c.content), c.tool, c.cap);
        EXPECT_EQ(cut.content, c.expected) << c.tool << " " << c.content.size();
    }
    // Cutting the text must leave the attachments as they were.
    const AgentAttachment picture{"a.png", AgentAttachment::Kind::image, "image/png", 1, std::string("x")};
    EXPECT_EQ(AgentToolOutputCap::apply({oneLine, {picture}}, "glob_files", 200).attachments,
              std::vector<AgentAttachment>{picture});
}

TEST(AgentConversationContext, ApprovalsAreTimedAndAnswered) {
    // Without an approver the answer is no, given at once, so no waiting time is counted.
    AgentConversationContext nobody;
    EXPECT_FALSE(nobody.approve({}));
    EXPECT_EQ(nobody.approvalWait(), 0);

    // Used up in this order, one for each request. The third request is still asked after
    // allowAlways, so the context itself does not remember that answer.
    std::vector<AgentChangeDecision> answers{AgentChangeDecision::allow, AgentChangeDecision::allowAlways,
                                             AgentChangeDecision::decline};
    std::atomic<int> asked{0};
    AgentConversationContext context([&](const AgentChangeRequest& request, const platform::CancellationToken&) {
        EXPECT_EQ(request.summary, "Copy?");
        std::this_thread::sleep_for(100ms);
        return answers[static_cast<std::size_t>(asked++)];
    });
    EXPECT_TRUE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    EXPECT_TRUE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    EXPECT_FALSE(context.approve({platform::Uuid::random(), "Copy?", std::nullopt}));
    // Three requests of at least 100 ms each add up: the wait is the sum over the context's life,
    // not the last one alone. The upper bound is wide so that a slow machine does not fail the
    // test.
    EXPECT_GE(context.approvalWait(), 0.3);
    EXPECT_LT(context.approvalWait(), 3.0);
}

TEST(AgentConversationContext, AnApproverThatNeverAnswersIsEndedByTheTurnsCancellation) {
    // Declared before the context, so both promises outlive it. The approver refers to asked, and
    // holds its own copy of the shared future for release.
    std::promise<void> release, asked;
    auto released = release.get_future().share();
    AgentConversationContext context([released, &asked](const AgentChangeRequest&, const platform::CancellationToken&) {
        asked.set_value();
        released.wait();
        return AgentChangeDecision::allow;
    });
    platform::CancellationToken token;
    // The token is captured by value; cancelling the copy must still end the wait on the original,
    // so copies share one state.
    std::thread canceller([token, waiting = asked.get_future()] {
        // Once the approver is asked, a span the wait must count before the cancel ends it.
        EXPECT_EQ(waiting.wait_for(20s), std::future_status::ready);
        std::this_thread::sleep_for(150ms);
        token.cancel();
    });
    // Returns while the approver is still blocked on released, so approve cannot simply call the
    // approver and wait for it to come back. A cancelled request counts as declined.
    EXPECT_FALSE(context.approve({}, token));
    canceller.join();
    EXPECT_GE(context.approvalWait(), 0.1);
    // Lets the blocked approver finish; until this line it is still waiting, although its answer
    // no longer matters.
    release.set_value();
}

TEST(AgentConversationContext, SharedStateIsCopiedOut) {
    AgentConversationContext context;
    context.addVaultRead("A");
    auto read = context.vaultsRead();
    // Changes only the caller's set; the context must still report just "A".
    read.insert("B");
    EXPECT_EQ(context.vaultsRead(), std::set<std::string>{"A"});
    context.setNoteOnScreen("Plan.md");
    EXPECT_EQ(context.noteOnScreen(), "Plan.md");
    context.setNoteOnScreen(std::nullopt);
    EXPECT_EQ(context.noteOnScreen(), std::nullopt);
}

// Shares nothing: a shared_ptr built on an empty owner points at the tool box but never deletes
// it. The vault fixture owns the tool box, so it has to outlive each workspace made this way.
std::shared_ptr<AgentToolbox> borrowed(AgentToolbox& toolbox) { return {std::shared_ptr<void>(), &toolbox}; }

TEST(SingleVaultAgentWorkspace, RunsCallsOnTheVaultAndUndoesOnlyWithAWriter) {
    testing::ToolboxVault vault(std::map<std::string, std::string>{{"Plan.md", "# Plan\n\nRoof\n"}});
    auto journal = vault.session().service(agentJournalService);
    // The same borrowing without ownership, here for the writer that belongs to the vault fixture.
    auto writer = std::shared_ptr<AgentVaultWriter>(std::shared_ptr<void>(), &vault.writer());
    SingleVaultAgentWorkspace withWriter(borrowed(vault.toolbox()), journal, writer,
                                         AgentToolOutputCap::defaultCharacters);
    // Same tool box and same journal, but no writer and no cap, so it sees the turn's changes and
    // cannot take them back.
    SingleVaultAgentWorkspace withoutWriter(borrowed(vault.toolbox()), journal, nullptr, std::nullopt);
    AgentConversationContext context;
    const auto turn = platform::Uuid::random();

    EXPECT_EQ(withWriter.definitions(), AgentToolbox::definitions());
    EXPECT_EQ(withWriter.promptSection(), std::nullopt);
    EXPECT_FALSE(withWriter.changedTheVault(turn));
    const auto read = withWriter.run({"c1", "read_file", R"({"path":"Plan.md"})"}, turn, context, {});
    EXPECT_NE(read.content.find("Roof"), std::string::npos) << read.content;
    // The read of Plan.md counts as a citation for the turn, and the append below as a note
    // preview. Both are looked up by the turn's id.
    EXPECT_EQ(withWriter.citations(turn).size(), 1U);
    const auto appended =
        withWriter.run({"c2", "append_to_note", R"({"note":"Plan.md","text":"Gutter"})"}, turn, context, {});
    EXPECT_EQ(appended.content.rfind("tool_error", 0), std::string::npos) << appended.content;
    EXPECT_EQ(withWriter.notePreviews(turn).size(), 1U);
    EXPECT_TRUE(withWriter.changedTheVault(turn));

    // Without a writer an undo is not an error: it reports no outcomes, the change stays recorded
    // and the appended text stays in the note.
    EXPECT_TRUE(withoutWriter.undoTurn(turn).empty());
    EXPECT_TRUE(withoutWriter.changedTheVault(turn));
    EXPECT_NE(vault.read("Plan.md").find("Gutter"), std::string::npos);

    const auto outcomes = withWriter.undoTurn(turn);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].kind, AgentVaultWriter::UndoOutcomeKind::undone);
    EXPECT_EQ(vault.read("Plan.md"), "# Plan\n\nRoof\n");
    // What counts is what can still be undone, so after the undo the turn no longer counts as
    // having changed the vault.
    EXPECT_FALSE(withWriter.changedTheVault(turn));
}

TEST(SingleVaultAgentWorkspace, ListingsAreCutToTheCap) {
    std::map<std::string, std::string> files;
    // Each file name has at least 37 characters, so 300 of them come to more than 11000 and are
    // sure to pass the cap of 8000.
    for (int i = 0; i < 300; ++i) files["Folder/A long note name for the listing " + std::to_string(i) + ".md"] = "x\n";
    testing::ToolboxVault vault(files);
    SingleVaultAgentWorkspace workspace(borrowed(vault.toolbox()), vault.session().service(agentJournalService),
                                        nullptr, AgentToolOutputCap::defaultCharacters);
    AgentConversationContext context;
    const auto listed =
        workspace.run({"c", "list_directory", R"({"path":"Folder"})"}, platform::Uuid::random(), context, {});
    EXPECT_NE(listed.content.find("[cut to the first "), std::string::npos);
    EXPECT_LE(platform::graphemeCount(listed.content), 8000U);
}

// A folder far larger than the cap: the answer is the first lines that fit, a notice that names
// only what the tools take and where the rest begins, and following it with glob_files reaches
// every entry. What is shown is the same lines the whole listing starts with.
TEST(SingleVaultAgentWorkspace, ALargeFolderIsCutByEntriesAndTheRestIsReachedWithGlobFiles) {
    testing::ToolboxVault vault;
    std::set<std::string> names;
    for (int i = 0; i < 2222; ++i) {
        const std::string name = fmt::format("Note {:04}.md", i);
        vault.write("Big/" + name, "x\n");
        names.insert(name);
    }
    vault.write("Big/Sub/Inner.md", "x\n");
    SingleVaultAgentWorkspace capped(borrowed(vault.toolbox()), vault.session().service(agentJournalService), nullptr,
                                     AgentToolOutputCap::defaultCharacters);
    // Without a cap, to get the whole listing that the cut one is compared with.
    SingleVaultAgentWorkspace whole(borrowed(vault.toolbox()), vault.session().service(agentJournalService), nullptr,
                                    std::nullopt);
    AgentConversationContext context;
    const auto run = [&](AgentWorkspace& workspace, const std::string& tool, const nlohmann::json& arguments) {
        return workspace.run({"c", tool, arguments.dump()}, platform::Uuid::random(), context, {}).content;
    };

    const std::string listed = run(capped, "list_directory", {{"path", "Big"}});
    const std::string all = run(whole, "list_directory", {{"path", "Big"}});
    EXPECT_LE(platform::graphemeCount(listed), 8000U);
    const auto cut = listed.find("\n\n[cut to the first ");
    ASSERT_NE(cut, std::string::npos) << listed.substr(listed.size() - 300);
    const std::string shown = listed.substr(0, cut);
    // The added line feed proves that the last line shown is complete: a line cut in the middle
    // would go on with another character here.
    EXPECT_TRUE(all.starts_with(shown + "\n")) << "the lines kept are the listing's first lines, whole";
    // The line feed after the last kept line is cut away, so there is one more line than there are
    // line feeds.
    const auto kept = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n') + 1);
    EXPECT_GT(kept, 60U);
    // The notes are numbered from 0 and listed in order, so the count of lines shown is also the
    // number of the first note left out: after 100 lines, Note 0000 to Note 0099, the rest begins
    // at Note 0100.
    const std::string next = fmt::format("Note {:04}.md", kept);  // Sub sorts after the notes
    // This listing is counted in entries, not characters: 2222 notes and the folder Sub make 2223.
    EXPECT_EQ(listed.substr(cut),
              "\n\n[cut to the first " + std::to_string(kept) +
                  " of 2223 entries; list_directory takes only path. The rest, from \"" + next +
                  "\" on: glob_files with path \"Big\" and a pattern for the start of their names, such as \"N*\" "
                  "(it finds files), or list_directory of a subfolder]");

    // As a model would follow it: a pattern whose answer is cut is narrowed by one more character.
    std::set<std::string> found;
    std::vector<std::string> patterns{"N*"};
    int calls = 0;
    // The bound on calls ends the test with a failed comparison, should narrowing never lead to an
    // answer that fits.
    while (!patterns.empty() && calls < 1000) {
        const std::string pattern = patterns.back();
        patterns.pop_back();
        ++calls;
        const std::string globbed = run(capped, "glob_files", {{"path", "Big"}, {"pattern", pattern}, {"limit", 1000}});
        // Either mark means the answer is incomplete. It is then thrown away and asked again more
        // narrowly, so found is filled from complete answers only.
        if (globbed.find("[cut to the first ") != std::string::npos ||
            globbed.find("[result limit reached") != std::string::npos) {
            const std::string stem = pattern.substr(0, pattern.size() - 1);
            // Spells out the common start of the names one character at a time: N*, No*, Not*,
            // Note*, then "Note *". From a stem of five characters on, the names differ, and each
            // of the ten digits is tried instead.
            const std::string more = stem == "N" ? "o" : stem.size() < 5 ? std::string(1, "ote "[stem.size() - 1]) : "";
            if (!more.empty()) {
                patterns.push_back(stem + more + "*");
            } else {
                for (char digit = '0'; digit <= '9'; ++digit) patterns.push_back(stem + digit + "*");
            }
            continue;
        }
        // Each result gives its path, then a spaced em dash. The name lies between "Big/" and that
        // dash, and stepping on by 4 moves past the "Big/" just found.
        for (std::size_t at = 0; (at = globbed.find("Big/", at)) != std::string::npos; at += 4) {
            const auto end = globbed.find(" \u2014 ", at);
            found.insert(globbed.substr(at + 4, end - at - 4));
        }
    }
    // Only the notes directly in Big are compared. Erasing does nothing if no pattern brought this
    // one in.
    found.erase("Sub/Inner.md");
    EXPECT_EQ(found, names) << "after " << calls << " calls";
    EXPECT_NE(run(capped, "list_directory", {{"path", "Big/Sub"}}).find("Big/Sub/Inner.md"), std::string::npos);
}

// Every tool whose answer is cut says how to see the rest with arguments that exist, and doing
// what it says reaches notes the cut answer did not show: by narrowing the same call (its own
// arguments) or, for a listing that cannot be narrowed, with the tool it names.
TEST(SingleVaultAgentWorkspace, EachCutNoteNamesArgumentsThatExistAndFollowingItReachesTheRest) {
    std::map<std::string, std::string> files;
    // Long enough that a line with the full file name takes more than 130 characters, so fewer
    // than 60 of a folder's 120 notes fit under the cap.
    const std::string words =
        "with a name long enough to fill a listing line quickly, and then some more words, and more of them again, "
        "to the end";
    for (const char* folder : {"A", "B"}) {
        for (int i = 0; i < 120; ++i) {
            const auto name = fmt::format("River note {:03} {}", i, words);
            files[fmt::format("Rivers/{}/{}.md", folder, name)] =
                "# " + name + " " + words + "\n\nThe river rose over the banks and the road " + words + " river.\n";
        }
    }
    testing::ToolboxVault vault(files);
    SingleVaultAgentWorkspace workspace(borrowed(vault.toolbox()), vault.session().service(agentJournalService),
                                        nullptr, AgentToolOutputCap::defaultCharacters);
    AgentConversationContext context;
    const auto run = [&](const std::string& tool, const nlohmann::json& arguments) {
        return workspace.run({"c", tool, arguments.dump()}, platform::Uuid::random(), context, {}).content;
    };
    // Stops at the three digits, so the same note compares equal whichever tool listed it and
    // whatever follows on its line. The set drops repeated mentions.
    const auto notesIn = [](const std::string& answer) {
        std::set<std::string> notes;
        const std::regex path("Rivers/[AB]/River note [0-9]{3}");
        for (auto at = std::sregex_iterator(answer.begin(), answer.end(), path); at != std::sregex_iterator(); ++at)
            notes.insert(at->str());
        return notes;
    };
    // Looks each argument up in the properties of the tool's own parameter schema. An unknown tool
    // gives false, so advice that names a tool or an argument that does not exist fails the test.
    const auto takes = [](const std::string& tool, const nlohmann::json& arguments) {
        for (const auto& definition : AgentToolbox::definitions()) {
            if (definition.name != tool) continue;
            const auto properties = nlohmann::json::parse(definition.parameters)["properties"];
            return std::all_of(arguments.items().begin(), arguments.items().end(),
                               [&](const auto& item) { return properties.contains(item.key()); });
        }
        return false;
    };
    struct Step {
        std::string tool;
        nlohmann::json arguments;
    };
    struct Case {
        Step first;
        std::string advice;  // what the cut note says after its numbers
        // Calls made as the note advises; what they reach is added up over all of them.
        std::vector<Step> following;
    };
    const std::vector<Case> cases{
        {{"glob_files", {{"pattern", "**/*.md"}, {"limit", 1000}}},
         "characters; narrow with path, pattern, or a smaller limit to see the rest]",
         {{"glob_files", {{"pattern", "**/*.md"}, {"path", "Rivers/B"}, {"limit", 1000}}}}},
        {{"search_text", {{"query", "banks"}, {"limit", 500}}},
         "characters; narrow with paths, path, glob, or a smaller limit to see the rest]",
         {{"search_text", {{"query", "banks"}, {"path", "Rivers/A"}, {"glob", "River note 1*"}}},
          {"search_text", {{"query", "banks"}, {"path", "Rivers/B"}, {"glob", "River note 1*"}}}}},
        {{"search_notes", {{"query", "river banks"}, {"limit", 25}}},
         "characters; narrow with query (a path:folder, tag:name or title:words filter), or a smaller limit to see the "
         "rest]",
         {{"search_notes", {{"query", "river banks path:Rivers/A"}, {"limit", 25}}},
          {"search_notes", {{"query", "river banks path:Rivers/B"}, {"limit", 25}}}}},
        {{"list_recent_notes", {{"limit", 100}}},
         "characters; list_recent_notes takes only limit: see the rest with glob_files (pattern \"**/*.md\", narrowed "
         "with path), which gives each note's modified time]",
         {{"glob_files", {{"pattern", "**/*.md"}, {"path", "Rivers/A"}, {"limit", 1000}}},
          {"glob_files", {{"pattern", "**/*.md"}, {"path", "Rivers/B"}, {"limit", 1000}}}}},
        {{"list_directory", {{"path", "Rivers/A"}}},
         "entries; list_directory takes only path. The rest, from \"River note 0",
         {{"glob_files", {{"path", "Rivers/A"}, {"pattern", "River note 1*"}, {"limit", 1000}}}}},
    };
    // The glob "River note 1*" matches the notes 100 to 119, 20 in a folder, which is how ten or
    // more new notes can come from a narrowed call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.tool);
        ASSERT_TRUE(takes(c.first.tool, c.first.arguments));
        const auto answer = run(c.first.tool, c.first.arguments);
        EXPECT_LE(platform::graphemeCount(answer), 8000U);
        const auto cut = answer.find("\n\n[cut to the first ");
        ASSERT_NE(cut, std::string::npos) << answer.substr(0, 300);
        // Steps over the two numbers, which are not fixed here: from " of " past the total to the
        // space after it. In "7799 of 8001 characters; narrow" the comparison starts at
        // "characters". Only as much as the expected advice is compared, so that text may stop in
        // the middle of a name.
        const auto numbers = answer.find(" of ", cut);
        EXPECT_EQ(answer.substr(answer.find(' ', numbers + 4) + 1, c.advice.size()), c.advice) << answer.substr(cut);
        const auto shown = notesIn(answer.substr(0, cut));
        std::set<std::string> reached;
        for (const auto& step : c.following) {
            // A step that changes to another tool is fair only if the note itself names that tool.
            if (step.tool != c.first.tool) {
                EXPECT_NE(answer.find(step.tool, cut), std::string::npos) << "the note names " << step.tool;
            }
            ASSERT_TRUE(takes(step.tool, step.arguments)) << step.arguments.dump();
            const auto followed = run(step.tool, step.arguments);
            EXPECT_FALSE(followed.starts_with("tool_error")) << followed;
            for (const auto& note : notesIn(followed)) {
                // Notes already seen before the cut do not count, so repeating the first answer
                // would reach nothing.
                if (!shown.contains(note)) reached.insert(note);
            }
        }
        EXPECT_FALSE(shown.empty());
        EXPECT_GE(reached.size(), 10U) << "notes past the cut reached by following the note";
    }
}

}  // namespace
}  // namespace tovu
