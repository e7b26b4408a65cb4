#include "TovuCore/AgentBridge/MCPJSON.h"
#include "TovuCore/AgentBridge/TovuMCPServer.h"
#include "TovuCore/AgentTools/AgentDiagramGuide.h"
#include "TovuCore/AgentTools/AgentToolDefinitions.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"

#include "PluginKitFixture.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// The built helper, run as an outside agent runs it, with a home and XDG folders of the test's own
// holding one vault registered in the application's defaults.
struct Helper {
    testing::TemporaryDirectory folder;
    testing::ScopedEnvironment environment{{{"HOME", (folder / "home").string()},
                                            {"XDG_DATA_HOME", (folder / "data").string()},
                                            {"XDG_CONFIG_HOME", (folder / "config").string()},
                                            {"XDG_STATE_HOME", (folder / "state").string()}}};
    Helper() {
        testing::writeFile(folder / "home/Notes/Plan.md", "# Plan\n\nShip the helper.\n");
        testing::writeFile(folder / "config/tovu/preferences/app.tovu.mac.json",
                           "{\"vaultPaths\":[\"" + (folder / "home/Notes").string() + "\"]}");
    }

    // Standard output of `<input> | tovu <arguments>`, and whether it exited with `status`. The input
    // is held open until the helper has written `linesBeforeEnd` lines (30 s at most): at the end
    // of its input the helper gives reads only a moment to answer before it stops them, and a slow
    // build (a sanitizer's) may take longer than that for the first call's opening of the vault.
    std::vector<MCPJSON> run(const std::string& input, const std::string& arguments = "mcp", int status = 0,
                             int linesBeforeEnd = 0) {
        const std::string answers = testing::shellQuoted(folder / "answers");
        const std::string held = linesBeforeEnd == 0 ? std::string()
                                                     : "; n=0; while [ \"$(wc -l <" + answers + ")\" -lt " +
                                                           std::to_string(linesBeforeEnd) +
                                                           " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done";
        testing::CommandOutput out =
            testing::runCommand(": >" + answers + "; (" + input + held + ") | " +
                                testing::shellQuoted(TOVU_HELPER_PROGRAM) + " " + arguments + " >" + answers +
                                "; status=$?; cat " + answers + "; test $status -eq " + std::to_string(status));
        EXPECT_TRUE(out.succeeded) << out.output;
        std::vector<MCPJSON> messages;
        std::size_t start = 0;
        while (start < out.output.size()) {
            std::size_t end = out.output.find('\n', start);
            EXPECT_NE(end, std::string::npos) << "every message ends its line";
            std::optional<MCPJSON> message = MCPJSON::parse(out.output.substr(start, end - start));
            EXPECT_TRUE(message) << out.output.substr(start, end - start);
            if (message) {
                messages.push_back(*message);
            }
            start = end == std::string::npos ? out.output.size() : end + 1;
        }
        return messages;
    }
};

// What the official SDK's client saw of the helper in one scenario of the reference script.
MCPJSON sdkRun(const std::string& scenario) {
    testing::CommandOutput out = testing::runCommand(
        "node " +
        testing::shellQuoted(testing::sourceRoot() / "packages/TovuCore/Tests/AgentBridge/Reference/sdk_client.mjs") +
        " " + testing::shellQuoted(testing::sourceRoot() / "third_party") + " " +
        testing::shellQuoted(TOVU_HELPER_PROGRAM) + " " + scenario);
    EXPECT_TRUE(out.succeeded) << out.output;
    std::optional<MCPJSON> seen = MCPJSON::parse(out.output);
    EXPECT_TRUE(seen) << out.output;
    return seen ? *seen : MCPJSON();
}

// The vault indexed as the application indexes it, into the index the helper then opens read-only.
void indexAsTheApplicationDoes(const fs::path& vault) {
    std::shared_ptr<VaultSession> session = VaultSession::open(vault);
    const auto notes = session->notes()->listNotes(false);
    std::unordered_map<std::string, SearchFingerprint> listed;
    for (const auto& note : notes) {
        listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
    }
    session->indexer()->reconcile(notes, listed);
    session->close();
}

MCPJSON idOf(const MCPJSON& message) {
    const MCPJSON* id = message.find("id");
    return id ? *id : MCPJSON("missing");
}

TEST(HelperProgramTest, AnythingButMcpIsAUsageError) {
    Helper helper;
    for (const char* arguments : {"", "serve", "mcp extra"}) {
        SCOPED_TRACE(arguments);
        EXPECT_TRUE(helper.run("true", arguments, 64).empty());
    }
    testing::CommandOutput usage =
        testing::runCommand(testing::shellQuoted(TOVU_HELPER_PROGRAM) + " 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(usage.output, "usage: tovu mcp\n");
}

TEST(HelperProgramTest, ServesTheRegisteredVaultUntilItsInputEnds) {
    Helper helper;
    auto started = std::chrono::steady_clock::now();
    std::vector<MCPJSON> messages = helper.run(
        R"(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' )"
        R"('{"jsonrpc":"2.0","method":"notifications/initialized"}' '' '[1]' )"
        R"('{"id":2,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"Plan.md"}}}'; )"
        R"(printf '{"id":3,"method":"ping"}')",
        "mcp", 0, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(5)));
    ASSERT_EQ(messages.size(), 4u);
    std::map<std::string, MCPJSON> byID;
    for (const MCPJSON& message : messages) {
        byID[idOf(message).jsonText()] = message;
    }
    EXPECT_EQ(*byID["null"].find("error"), *MCPJSON::parse(R"({"code":-32700,"message":"Parse error"})"));
    EXPECT_EQ(*byID["1"].find("result")->find("protocolVersion"), MCPJSON("2025-06-18"));
    std::string read = byID["2"].jsonText();
    EXPECT_NE(read.find("Ship the helper."), std::string::npos) << read;
    EXPECT_EQ(*byID["3"].find("result"), MCPJSON(MCPJSON::Object{}));  // a last line without a line feed
    // It held a history slot of its own and left no run folder behind without a change.
    EXPECT_TRUE(fs::exists(helper.folder / "data/app.tovu.mac/agents/history/slot-0/slot.lock"));
}

TEST(HelperProgramTest, ALineBeyond64MiBIsAParseErrorAndTheNextIsRead) {
    Helper helper;
    std::vector<MCPJSON> messages =
        helper.run(R"(head -c 67108865 /dev/zero | tr '\0' ' '; printf '\n{"id":"after","method":"ping"}\n')");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(idOf(messages[0]), MCPJSON());
    EXPECT_EQ(messages[0].find("error")->find("code")->number(), -32700);
    EXPECT_EQ(idOf(messages[1]), MCPJSON("after"));
}

TEST(HelperProgramTest, TheOfficialSDKClientAcceptsEveryAnswer) {
    Helper helper;
    testing::CommandOutput out = testing::runCommand(
        "node " +
        testing::shellQuoted(testing::sourceRoot() / "packages/TovuCore/Tests/AgentBridge/Reference/sdk_client.mjs") +
        " " + testing::shellQuoted(testing::sourceRoot() / "third_party") + " " +
        testing::shellQuoted(TOVU_HELPER_PROGRAM));
    ASSERT_TRUE(out.succeeded) << out.output;
    std::optional<MCPJSON> seen = MCPJSON::parse(out.output);
    ASSERT_TRUE(seen) << out.output;
    EXPECT_EQ(*seen->find("server"),
              *MCPJSON::parse(R"({"name":"tovu","title":"Tovu","version":")" TOVU_VERSION_TEXT R"("})"));
    std::vector<std::string> names;
    for (const MCPJSON& name : *seen->find("names")->array()) {
        names.push_back(*name.string());
    }
    std::vector<std::string> offered = TovuMCPServer::toolNames();
    std::sort(names.begin(), names.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(names, offered);
    EXPECT_EQ(*seen->find("readFileHints"), *MCPJSON::parse(R"({"readOnlyHint":true,"openWorldHint":false})"));
    EXPECT_EQ(*seen->find("deleteFileHints"),
              *MCPJSON::parse(R"({"readOnlyHint":false,"destructiveHint":true,"openWorldHint":false})"));
    EXPECT_NE(seen->find("readText")->string()->find("Ship the helper."), std::string::npos);
    EXPECT_EQ(*seen->find("readIsError"), MCPJSON(false));
    EXPECT_EQ(*seen->find("outside"),
              *MCPJSON::parse(R"({"text":"tool_error: there is no tool called read_web_page","isError":true})"));
}

TEST(HelperProgramTest, TheSDKConnectsUnderEachProtocolVersionAndSeesTheSameTools) {
    Helper helper;
    const std::set<std::string> readOnly = {"search_notes",  "search_text",  "glob_files",      "list_directory",
                                            "file_info",     "read_file",    "read_attachment", "list_recent_notes",
                                            "list_versions", "read_version", "diagram_guide"};
    const std::set<std::string> destructive = {"edit_file", "write_file",  "apply_file_changes",
                                               "move_file", "delete_file", "restore_version"};
    MCPJSON seen = sdkRun("versions");
    ASSERT_TRUE(seen.object());
    EXPECT_EQ(seen.object()->size(), 4u);
    const MCPJSON* first = nullptr;
    for (const char* version : {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}) {
        SCOPED_TRACE(version);
        const MCPJSON* under = seen.find(version);
        ASSERT_TRUE(under);
        EXPECT_EQ(*under->find("agreed"), MCPJSON(version)) << "the offered version is kept";
        const MCPJSON& tools = *under->find("tools");
        ASSERT_EQ(tools.array()->size(), 21u);
        std::set<std::string> names;
        for (const MCPJSON& tool : *tools.array()) {
            const std::string name = *tool.find("name")->string();
            names.insert(name);
            MCPJSON::Object hints{{"readOnlyHint", readOnly.contains(name)}, {"openWorldHint", false}};
            if (!readOnly.contains(name)) {
                hints["destructiveHint"] = destructive.contains(name);
            }
            EXPECT_EQ(*tool.find("annotations"), MCPJSON(hints)) << name;
            std::string title = name;
            std::replace(title.begin(), title.end(), '_', ' ');
            title[0] = char(std::toupper(title[0]));
            EXPECT_EQ(*tool.find("title"), MCPJSON(title));
        }
        const std::vector<std::string> offered = TovuMCPServer::toolNames();
        EXPECT_EQ(names, std::set<std::string>(offered.begin(), offered.end()));
        if (first) {
            EXPECT_EQ(tools, *first) << "every version lists the same tools in the same order";
        }
        first = &tools;
    }
}

TEST(HelperProgramTest, TheSDKReadsAnIndexedVaultWithEveryReadingTool) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    testing::writeFile(vault / "Scans/Café receipt.pdf",
                       "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                       "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    fs::create_directories(vault / "Pictures");
    ASSERT_TRUE(testing::runCommand("convert -size 64x48 xc:red " + testing::shellQuoted(vault / "Pictures/Chart.png"))
                    .succeeded);
    const std::string chart = std::to_string(fs::file_size(vault / "Pictures/Chart.png"));
    indexAsTheApplicationDoes(vault);
    ASSERT_TRUE(fs::exists(SearchIndexLocation::indexURL(vault)));

    MCPJSON seen = sdkRun("reads");

    for (const char* tool : {"append_to_note", "search_notes", "search_text", "glob_files", "list_directory",
                             "file_info", "read_file", "list_recent_notes", "list_versions", "read_version"}) {
        SCOPED_TRACE(tool);
        const MCPJSON* result = seen.find(tool);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result->find("isError"), MCPJSON(false)) << result->jsonText();
    }
    EXPECT_NE(seen.find("search_notes")->find("text")->string()->find("Plan.md"), std::string::npos);
    EXPECT_EQ(*seen.find("search_text")->find("text"), MCPJSON("Plan.md:3: Ship the helper."));
    EXPECT_NE(seen.find("read_version")->find("text")->string()->find("Ship the helper."), std::string::npos);
    EXPECT_NE(seen.find("list_versions")->find("text")->string()->find("Outside Tovu on another device"),
              std::string::npos);
    EXPECT_EQ(
        *seen.find("document"),
        *MCPJSON::parse(
            R"({"isError":false,"text":"path: Scans/Café receipt.pdf\nattached: file, application/pdf, 125 bytes",)"
            R"("items":[{"type":"resource","uri":"tovu:///Scans/Caf%C3%A9%20receipt.pdf",)"
            R"("mimeType":"application/pdf","bytes":125}]})"));

    EXPECT_EQ(
        *seen.find("picture"),
        *MCPJSON::parse(R"({"isError":false,"text":"path: Pictures/Chart.png\nattached: image, image/png, )" + chart +
                        R"( bytes","items":[{"type":"image","mimeType":"image/png","bytes":)" + chart + "}]}"));

    // The application sees the helper's change as a version written outside Tovu on another device,
    // the helper's history slot.
    HistoryListing listing = NoteHistory::make(vault)->listing("Plan.md");
    ASSERT_FALSE(listing.entries.empty());
    EXPECT_EQ(listing.entries.front().cause, VersionCause::outside);
    EXPECT_FALSE(listing.entries.front().isThisDevice);
}

TEST(HelperProgramTest, TheSDKCopiesBetweenVaultsOnlyWhenItsUserAgrees) {
    Helper helper;
    const fs::path work = helper.folder / "home/Work";
    const fs::path home = helper.folder / "home/Home";
    testing::writeFile(work / "Plan.md", "# Plan\n\nShip the helper.\n");
    fs::create_directories(home);
    const fs::path defaults = helper.folder / "config/tovu/preferences/app.tovu.mac.json";
    testing::writeFile(defaults, "{\"vaultPaths\":[\"" + work.string() + "\",\"" + home.string() +
                                     "\"],\"vaultPath\":\"" + work.string() + "\"}");
    const std::string always = "jq '.allowsCrossVaultChangesWithoutAsking' " + testing::shellQuoted(defaults);

    // A client that cannot ask its user is refused, with the refusal said once.
    MCPJSON refused = sdkRun("noask");
    EXPECT_EQ(*refused.find("isError"), MCPJSON(true));
    const std::string text = *refused.find("text")->string();
    EXPECT_TRUE(text.starts_with("tool_error: Tovu does not carry notes between vaults")) << text;
    EXPECT_EQ(text.find("tool_error:", 1), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(home / "Copy.md"));
    EXPECT_EQ(testing::shellOutput(always), "null\n");

    MCPJSON seen = sdkRun("vaults");
    ASSERT_EQ(seen.find("questions")->array()->size(), 3u);
    EXPECT_EQ(*seen.find("questions")->array()->front().find("requestedSchema"),
              *MCPJSON::parse(R"({"type":"object","properties":{"alwaysAllow":{"type":"boolean",)"
                              R"("title":"Always allow changes between vaults","default":false}}})"));
    struct Step {
        bool copied;
        int questionsSoFar;
    };
    const Step steps[] = {{false, 1}, {true, 2}, {true, 3}, {true, 3}};
    for (int number = 0; number < 4; ++number) {
        SCOPED_TRACE(number);
        const MCPJSON& copy = (*seen.find("copies")->array())[std::size_t(number)];
        EXPECT_EQ(*copy.find("isError"), MCPJSON(!steps[number].copied)) << copy.jsonText();
        EXPECT_EQ(copy.find("questionsSoFar")->number(), steps[number].questionsSoFar);
        EXPECT_EQ(fs::exists(home / ("Copy " + std::to_string(number) + ".md")), steps[number].copied);
    }
    EXPECT_EQ(testing::shellOutput(always), "true\n") << "the standing choice is kept in the defaults";
}

// A 10 MiB file goes out as about 14 MB of Base64 in one line. The helper holds the file, its text
// and the line, not copies of them made while the answer is built.
TEST(HelperProgramTest, ALargeAttachmentIsNotHeldSeveralTimesOver) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory for a while, so the peak says nothing here";
#endif
    Helper helper;
    std::string scan = "%PDF-1.4\n";
    scan.resize(10 * 1024 * 1024, 'x');
    testing::writeFile(helper.folder / "home/Notes/Scans/Scan.pdf", scan);
    const std::string initialize = R"('{"jsonrpc":"2.0","id":0,"method":"initialize","params":{}}')";
    const std::string read =
        R"('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_attachment","arguments":{"path":"Scans/Scan.pdf"}}}')";
    // Peak resident kilobytes of the helper, as GNU time reports them, and the length of its output.
    const auto peak = [&](const std::string& lines, int answers) {
        const std::string output = testing::shellQuoted((helper.folder / "out").string());
        // Input stays open until the answers are out (30 s at most), as a waiting client's does: at
        // its end the helper gives a read under way only a grace before cancelling it, which a
        // loaded machine can outlast.
        const std::string held = "{ printf '%s\\n' " + lines + "; for wait in $(seq 300); do [ \"$(wc -l < " + output +
                                 ")\" -ge " + std::to_string(answers) + " ] && break; sleep 0.1; done; }";
        const std::string kilobytes =
            testing::shellOutput(": > " + output + "; " + held + " | /usr/bin/time -f %M " +
                                 testing::shellQuoted(TOVU_HELPER_PROGRAM) + " mcp 2>&1 >" + output + " | tail -n 1");
        return std::pair{std::stod(kilobytes) * 1024, double(fs::file_size(helper.folder / "out"))};
    };
    const auto [idle, idleOutput] = peak(initialize, 1);
    const auto [reading, output] = peak(initialize + " " + read, 2);
    const double line = output - idleOutput;
    ASSERT_GT(line, 13e6) << "the file came back as Base64";
    EXPECT_LT(reading - idle, 3 * line) << "resident bytes added by the call: " << reading - idle;
}

TEST(HelperProgramTest, TheInspectorListsCallsAndLoadTestsTheHelper) {
    Helper helper;
    const std::string inspector =
        testing::shellQuoted(testing::sourceRoot() / "third_party/node_modules/.bin/mcp-inspector") + " --cli" +
        // The inspector starts a server with a few variables of its own choice; ours go explicitly.
        " -e XDG_DATA_HOME=" + testing::shellQuoted(helper.folder / "data") +
        " -e XDG_CONFIG_HOME=" + testing::shellQuoted(helper.folder / "config") +
        " -e XDG_STATE_HOME=" + testing::shellQuoted(helper.folder / "state") + " " +
        testing::shellQuoted(TOVU_HELPER_PROGRAM) + " mcp";

    std::optional<MCPJSON> listed =
        MCPJSON::parse(testing::shellOutput(inspector + " --method tools/list --strict 2>/dev/null"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->find("tools")->array()->size(), 21u);

    std::optional<MCPJSON> read = MCPJSON::parse(testing::shellOutput(
        inspector + " --method tools/call --tool-name read_file --tool-arg path=Plan.md 2>/dev/null"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->find("isError"), MCPJSON(false));
    EXPECT_NE((*read->find("content")->array())[0].find("text")->string()->find("Ship the helper."), std::string::npos);

    std::optional<MCPJSON> load = MCPJSON::parse(
        testing::shellOutput(inspector + " --method tools/call --tool-name read_file --tool-arg path=Plan.md"
                                         " --load --load-requests 2000 --load-concurrency 16 --format json"));
    ASSERT_TRUE(load);
    const MCPJSON& summary = *load->find("result");
    EXPECT_EQ(summary.find("requests")->number(), 2000);
    EXPECT_EQ(summary.find("ok")->number(), 2000);
    EXPECT_EQ(summary.find("errors")->number(), 0);
    EXPECT_EQ(summary.find("toolErrors")->number(), 0);
}

// Every "type" of every tool's input schema is a single type: some clients take no list of types.
// A revision may be left out (none) and still be given as null.
TEST(HelperProgramTest, EveryPropertyOfTheToolSchemasHasOneType) {
    Helper helper;
    std::vector<MCPJSON> messages =
        helper.run(R"(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' )"
                   R"('{"id":2,"method":"tools/call","params":{"name":"write_file","arguments":)"
                   R"({"path":"Null.md","content":"x","expected_revision":null}}}')",
                   "mcp", 0, 2);
    ASSERT_EQ(messages.size(), 2u);
    // The two answers may come in either order: the server's workers run the calls side by side.
    const MCPJSON& listed = messages[idOf(messages[0]) == MCPJSON(1) ? 0 : 1];
    std::vector<const MCPJSON*> pending = {&listed};
    int types = 0;
    while (!pending.empty()) {
        const MCPJSON* value = pending.back();
        pending.pop_back();
        if (const auto* items = value->array()) {
            for (const MCPJSON& item : *items) pending.push_back(&item);
        } else if (const auto* members = value->object()) {
            for (const auto& [key, member] : *members) {
                if (key == "type" && !member.object()) {
                    ++types;
                    EXPECT_TRUE(member.stringRef()) << member.jsonText();
                }
                pending.push_back(&member);
            }
        }
    }
    EXPECT_GT(types, 50);
    const MCPJSON& written = messages[idOf(messages[0]) == MCPJSON(2) ? 0 : 1];
    EXPECT_EQ(*written.find("result")->find("isError"), MCPJSON(false)) << written.jsonText();
}

// What an outside agent reads of diagram_guide names no tool the helper does not offer, in the
// overview or in the guide of any type.
TEST(HelperProgramTest, TheDiagramGuideNamesOnlyToolsTheHelperOffers) {
    Helper helper;
    std::string lines = R"('{"id":"overview","method":"tools/call","params":{"name":"diagram_guide","arguments":{}}}')";
    for (const auto& type : AgentDiagramGuide::generated()) {
        lines += R"( '{"id":"x","method":"tools/call","params":{"name":"diagram_guide","arguments":{"type":")" +
                 std::string(type.identifier) + R"("}}}')";
    }
    std::vector<MCPJSON> messages =
        helper.run("printf '%s\\n' " + lines, "mcp", 0, static_cast<int>(AgentDiagramGuide::generated().size() + 1));
    ASSERT_EQ(messages.size(), AgentDiagramGuide::generated().size() + 1);
    const std::vector<std::string>& offered = TovuMCPServer::toolNames();
    std::set<std::string> named;
    for (const MCPJSON& message : messages) {
        const MCPJSON& result = *message.find("result");
        EXPECT_EQ(*result.find("isError"), MCPJSON(false));
        const std::string text = *(*result.find("content")->array())[0].find("text")->string();
        if (idOf(message) == MCPJSON("overview")) {
            EXPECT_TRUE(text.starts_with("# Diagrams in Tovu\n")) << text;
        }
        // A tool's name is written as code: `name`.
        const std::regex code("`([a-z_]+)`");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), code); match != std::sregex_iterator();
             ++match) {
            if (agentToolName((*match)[1].str())) named.insert((*match)[1].str());
        }
    }
    EXPECT_EQ(named, std::set<std::string>{"diagram_guide"});
    for (const std::string& name : named) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    }
}

// Refusals of writes say what to do about them: make the missing folder, or write less than the
// limit, which is no larger than what read_file gives back.
TEST(HelperProgramTest, RefusedWritesNameTheMissingFolderOrTheLimit) {
    Helper helper;
    const fs::path big = helper.folder / "big.json";
    {
        std::ofstream out(big);
        out << R"({"id":3,"method":"tools/call","params":{"name":"write_file","arguments":{"path":"Big.md","content":")"
            << std::string(32 * 1024 * 1024, 'x') << "\"}}}\n";
        out << R"({"id":4,"method":"tools/call","params":{"name":"write_file","arguments":{"path":"Sixteen.md","content":")"
            << std::string(16 * 1024 * 1024, 'x') << "\"}}}\n";
    }
    std::vector<MCPJSON> messages = helper.run(
        R"(printf '%s\n' '{"id":1,"method":"tools/call","params":{"name":"write_file","arguments":{"path":"NoSuchFolder/x.md","content":"x"}}}' )"
        R"('{"id":2,"method":"tools/call","params":{"name":"create_directory","arguments":{"path":"NoSuchFolder/Sub"}}}'; cat )" +
        testing::shellQuoted(big));
    ASSERT_EQ(messages.size(), 4u);
    std::map<std::string, std::string> answers;
    for (const MCPJSON& message : messages) {
        answers[idOf(message).jsonText()] =
            *(*message.find("result")->find("content")->array())[0].find("text")->string();
    }
    EXPECT_EQ(answers["1"], "tool_error: write_file did not work: path \"NoSuchFolder\" does not exist");
    EXPECT_EQ(answers["2"], "tool_error: create_directory did not work: path \"NoSuchFolder\" does not exist");
    EXPECT_EQ(answers["3"],
              "tool_error: write_file did not work: arguments for write_file are too large: one call carries at most "
              "33554432 bytes, and a file is written with at most 10485760 bytes");
    EXPECT_EQ(answers["4"],
              "tool_error: write_file did not work: path \"Sixteen.md\" exceeds the 10485760-byte tool limit");
    EXPECT_FALSE(fs::exists(helper.folder / "home/Notes/Sixteen.md"));
}

// Two helpers, each with many appends under way at once, append to one note: every append lands,
// none is refused as stale, since an append has no revision to be stale against.
TEST(HelperProgramTest, AppendsOfTwoHelpersToOneNoteAllLand) {
    Helper helper;
    testing::writeFile(helper.folder / "home/Notes/Log.md", "# Log\n");
    constexpr int each = 30;
    std::string commands;
    for (const char* who : {"A", "B"}) {
        std::string lines;
        for (int index = 0; index < each; ++index) {
            lines +=
                R"( '{"id":)" + std::to_string(index) +
                R"(,"method":"tools/call","params":{"name":"append_to_note","arguments":{"note":"Log","text":"- )" +
                who + " " + std::to_string(index) + R"("}}}')";
        }
        commands += "printf '%s\\n'" + lines + " | " + testing::shellQuoted(TOVU_HELPER_PROGRAM) + " mcp > " +
                    testing::shellQuoted(helper.folder / (std::string(who) + ".out")) + " & ";
    }
    ASSERT_TRUE(testing::runCommand(commands + "wait").succeeded);
    for (const char* who : {"A", "B"}) {
        const std::string out = testing::readFile(helper.folder / (std::string(who) + ".out"));
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), each);
        std::size_t added = 0;
        for (std::size_t at = out.find("Added to Log.md."); at != std::string::npos;
             at = out.find("Added to Log.md.", at + 1)) {
            ++added;
        }
        EXPECT_EQ(added, std::size_t(each)) << out;
    }
    const std::string log = testing::readFile(helper.folder / "home/Notes/Log.md");
    for (const char* who : {"A", "B"}) {
        for (int index = 0; index < each; ++index) {
            const std::string line = "\n- " + std::string(who) + " " + std::to_string(index) + "\n";
            EXPECT_NE((log + "\n").find(line), std::string::npos) << line << " is missing from\n" << log;
        }
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n') + (log.ends_with("\n") ? 0 : 1), 1 + 2 * each) << log;
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// The built helper as a child that stays up between calls, spoken to over its standard input and
// output one line at a time, so that a test can change the vault under it between two calls.
class LiveHelper {
public:
    LiveHelper() {
        int input[2], output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string program = TOVU_HELPER_PROGRAM;
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("mcp"), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toHelper_ = input[1];
        fromHelper_ = output[0];
        EXPECT_TRUE(call("initialize", R"({"protocolVersion":"2025-06-18"})").find("result"));
    }
    ~LiveHelper() {
        if (toHelper_ >= 0) ::close(toHelper_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(fromHelper_);
    }

    // Sends a request and does not wait for its answer; gives its id.
    std::int64_t send(const std::string& method, const std::string& params) {
        const std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(++requests_) + R"(,"method":")" + method +
                                 R"(","params":)" + params + "}\n";
        writeLine(line);
        return requests_;
    }

    // Writes one line as it is: a notification.
    void writeLine(std::string_view line) {
        while (!line.empty()) {
            const ssize_t written = ::write(toHelper_, line.data(), line.size());
            if (written <= 0) return;
            line.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Closes the helper's input; how it ended, once it has within `bound` (-1 when it has not,
    // and then it is killed).
    int closeInputAndWait(std::chrono::milliseconds bound) {
        ::close(toHelper_);
        toHelper_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill();
        return -1;
    }

    // The processor time the helper has used so far, from /proc (to the clock tick).
    std::chrono::milliseconds processorTime() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the program's name, which is in parentheses: utime and stime are the
        // 12th and 13th of them.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int index = 0; index < 13 && fields >> field; ++index) {
            if (index >= 11) ticks += std::stoll(field);
        }
        return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
    }

    // The helper's peak resident memory so far, in kilobytes, from /proc.
    long long peakKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
        }
        return -1;
    }

    // Every message that came while call() waited for another answer.
    const std::vector<MCPJSON>& others() const { return others_; }

    // Ends the helper with SIGKILL; how it ended, as waitpid tells (-1 when it cannot).
    int kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) status = -1;
        pid_ = -1;
        return status;
    }

    // The answer to one request, waited for up to 20 s (longer under a sanitizer).
    MCPJSON call(const std::string& method, const std::string& params) {
        const std::string id = std::to_string(++requests_);
        const std::string line =
            R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}\n";
        EXPECT_EQ(::write(toHelper_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(20));
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t end = received_.find('\n');
            if (end != std::string::npos) {
                std::optional<MCPJSON> message = MCPJSON::parse(received_.substr(0, end));
                received_.erase(0, end + 1);
                if (message && idOf(*message) == MCPJSON(std::int64_t(requests_))) return *message;
                if (message) others_.push_back(*message);
                continue;
            }
            pollfd readable{fromHelper_, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fromHelper_, buffer, sizeof buffer);
            if (got <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(got));
        }
        ADD_FAILURE() << "no answer to " << line;
        return MCPJSON();
    }

    struct Result {
        bool isError = true;
        std::string text;
    };
    Result tool(const std::string& name, const std::string& arguments) {
        const MCPJSON answer = call("tools/call", R"({"name":")" + name + R"(","arguments":)" + arguments + "}");
        const MCPJSON* result = answer.find("result");
        if (!result) return {true, answer.jsonText()};
        return {*result->find("isError")->boolean(), *(*result->find("content")->array())[0].find("text")->string()};
    }

private:
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    std::int64_t requests_ = 0;
    std::string received_;
    std::vector<MCPJSON> others_;
};

std::string revisionIn(const std::string& read) {
    const std::size_t at = read.find("expected_revision: ");
    if (at == std::string::npos) return "";
    return read.substr(at + 19, read.find('\n', at) - at - 19);
}

// Every path below the folder, relative to it, one a line, sorted.
std::string treeOf(const fs::path& folder) {
    return testing::runCommand("cd " + testing::shellQuoted(folder) + " && find . | sort").output;
}

TEST(HelperProgramTest, AVaultMovedWhileServedIsRefusedByNameAndServedAgainOnceItIsBack) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    const fs::path moved = helper.folder / "home/Notes-moved";
    testing::writeFile(vault / "Projects/A.md", "# A\n\nThe user's own text.\n");
    LiveHelper live;
    // Moved before its first use, while the helper has opened nothing of it yet: still told apart
    // from a vault that vanished, as the folder is held from the start.
    fs::rename(vault, moved);
    const auto early = live.tool("read_file", R"({"path":"Projects/A.md"})");
    EXPECT_TRUE(early.isError) << early.text;
    EXPECT_NE(early.text.find("\u201CNotes\u201D was moved"), std::string::npos) << early.text;
    EXPECT_NE(early.text.find(moved.string()), std::string::npos) << "says where it went: " << early.text;
    fs::rename(moved, vault);

    const auto read = live.tool("read_file", R"({"path":"Projects/A.md"})");
    ASSERT_FALSE(read.isError) << read.text;
    const std::string revision = revisionIn(read.text);
    ASSERT_FALSE(revision.empty()) << read.text;

    fs::rename(vault, moved);
    const std::string movedTree = treeOf(moved);
    const std::string write =
        R"({"path":"Projects/A.md","content":"# A\n\nThe agent's text.\n","expected_revision":")" + revision + R"("})";
    for (const auto& [name, arguments] :
         std::vector<std::pair<std::string, std::string>>{{"write_file", write},
                                                          {"create_note", R"({"title":"New","content":"x"})"},
                                                          {"read_file", R"({"path":"Projects/A.md"})"},
                                                          {"list_directory", R"({"path":""})"}}) {
        SCOPED_TRACE(name);
        const auto refused = live.tool(name, arguments);
        EXPECT_TRUE(refused.isError) << refused.text;
        EXPECT_NE(refused.text.find("\u201CNotes\u201D was moved"), std::string::npos) << refused.text;
        EXPECT_NE(refused.text.find(moved.string()), std::string::npos) << "says where it went: " << refused.text;
    }
    EXPECT_FALSE(fs::exists(vault)) << "nothing is made at the old path";
    EXPECT_EQ(treeOf(moved), movedTree) << "nothing changed in the moved vault";

    // Back where the user's defaults say: served again, and its history is the one inside it.
    fs::rename(moved, vault);
    const auto written = live.tool("write_file", write);
    EXPECT_FALSE(written.isError) << written.text;
    EXPECT_EQ(testing::readFile(vault / "Projects/A.md"), "# A\n\nThe agent's text.\n");
    const auto versions = live.tool("list_versions", R"({"path":"Projects/A.md"})");
    EXPECT_FALSE(versions.isError) << versions.text;
    EXPECT_EQ(versions.text.find("No saved versions"), std::string::npos) << versions.text;
    EXPECT_FALSE(fs::exists(moved));
}

// A vault on which one regular-expression search runs for minutes: five thousand files, each a
// line that the expression scans again from every place in it, for about its time limit.
struct SlowSearch {
    static constexpr const char* arguments = R"({"query":"a.*b","regex":true,"path":"Slow"})";
    explicit SlowSearch(const fs::path& vault) {
        const std::string text = "b\n" + std::string(6000, 'a') + "\n";
        for (int file = 0; file < 5000; ++file)
            testing::writeFile(vault / ("Slow/" + std::to_string(file) + ".txt"), text);
    }
    // Sends the search and gives its id once it has used a quarter of a second of processor time.
    static std::int64_t start(LiveHelper& live) {
        const auto before = live.processorTime();
        const std::int64_t id =
            live.send("tools/call", std::string(R"({"name":"search_text","arguments":)") + arguments + "}");
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
        while (live.processorTime() - before < std::chrono::milliseconds(250) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(live.processorTime() - before, std::chrono::milliseconds(250)) << "the search did not start";
        return id;
    }
};

// A cancel for a running search stops its work at once (the helper's processor time stops
// growing) and no answer comes for it; the helper goes on answering.
TEST(HelperProgramTest, ACancelledSearchStopsItsWorkAndIsNotAnswered) {
    Helper helper;
    const SlowSearch slow(helper.folder / "home/Notes");
    LiveHelper live;
    const std::int64_t id = SlowSearch::start(live);
    live.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
                   std::to_string(id) + R"(,"reason":"the user stopped it"}})" + "\n");
    const auto cancelled = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(testing::scaled(std::chrono::milliseconds(100)));
    const auto settled = live.processorTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto later = live.processorTime();
    EXPECT_LE(later - settled, std::chrono::milliseconds(40))
        << "still working "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled).count()
        << " ms after the cancel";
    EXPECT_TRUE(live.call("ping", "{}").find("result"));
    const auto searched = live.tool("search_text", R"({"query":"b","path":"Slow","limit":1})");
    EXPECT_FALSE(searched.isError) << searched.text;
    for (const MCPJSON& message : live.others()) EXPECT_NE(idOf(message), MCPJSON(id)) << message.jsonText();
}

// A long file-name pattern is held as the steps that match it, once: the helper's peak grows by a
// small multiple of the pattern, most of it the request's line and its parsed text.
TEST(HelperProgramTest, ALongGlobPatternIsHeldOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory for a while, so the peak says nothing here";
#endif
    Helper helper;
    LiveHelper live;
    EXPECT_FALSE(live.tool("glob_files", R"({"pattern":"*.md"})").isError);
    const long long before = live.peakKilobytes();
    const std::size_t bytes = 4 * 1024 * 1024;
    const auto found = live.tool("glob_files", R"({"pattern":")" + std::string(bytes, 'x') + R"("})");
    EXPECT_TRUE(found.text.starts_with("No file paths matched")) << found.text.substr(0, 200);
    EXPECT_LT(live.peakKilobytes() - before, 16 * static_cast<long long>(bytes / 1024));
}

// Closing the helper's input during a long search ends the search and the helper within a second.
TEST(HelperProgramTest, ClosingTheInputDuringALongSearchEndsTheHelperWithinASecond) {
    Helper helper;
    const SlowSearch slow(helper.folder / "home/Notes");
    // Notes that the helper indexes once the client has the tools, so that the end also finds the
    // vault's index being built.
    for (int note = 0; note < 3000; ++note) {
        testing::writeFile(helper.folder / ("home/Notes/Notes/" + std::to_string(note) + ".md"),
                           "# Note " + std::to_string(note) + "\n\nA line about rivers and mills.\n");
    }
    LiveHelper live;
    EXPECT_TRUE(live.call("tools/list", "{}").find("result"));
    SlowSearch::start(live);
    const auto started = std::chrono::steady_clock::now();
    const int status = live.closeInputAndWait(testing::scaled(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << " after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms";
}

// Once the client has its tool list, the helper opens its vaults and brings their indexes up to
// date without waiting for a call.
TEST(HelperProgramTest, AfterTheToolListTheVaultIsIndexedWithoutACall) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    ASSERT_FALSE(fs::exists(SearchIndexLocation::indexURL(vault)));
    LiveHelper live;
    EXPECT_TRUE(live.call("tools/list", "{}").find("result"));
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(20));
    while (!fs::exists(SearchIndexLocation::indexURL(vault)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(SearchIndexLocation::indexURL(vault)));
}

TEST(HelperProgramTest, ADeletedVaultIsUnavailableNotEmptyAndARestoredOneIsServedWithoutARestart) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    testing::writeFile(vault / "Projects/A.md", "# A\n\nKept.\n");
    LiveHelper live;
    ASSERT_FALSE(live.tool("read_file", R"({"path":"Projects/A.md"})").isError);

    fs::remove_all(vault);
    for (const auto& [name, arguments] :
         std::vector<std::pair<std::string, std::string>>{{"list_directory", R"({"path":""})"},
                                                          {"glob_files", R"({"pattern":"**/*.md"})"},
                                                          {"search_text", R"({"query":"Kept"})"},
                                                          {"read_file", R"({"path":"Projects/A.md"})"},
                                                          {"create_note", R"({"title":"New","content":"x"})"}}) {
        SCOPED_TRACE(name);
        const auto refused = live.tool(name, arguments);
        EXPECT_TRUE(refused.isError) << refused.text;
        EXPECT_NE(refused.text.find("\u201CNotes\u201D is not available"), std::string::npos) << refused.text;
    }
    EXPECT_FALSE(fs::exists(vault)) << "nothing is made where the vault was";

    // Restored from a backup (or re-synced, or remounted).
    testing::writeFile(vault / "Projects/A.md", "# A\n\nRestored.\n");
    const auto read = live.tool("read_file", R"({"path":"Projects/A.md"})");
    EXPECT_FALSE(read.isError) << read.text;
    EXPECT_NE(read.text.find("Restored."), std::string::npos) << read.text;
    const auto listed = live.tool("list_directory", R"({"path":"Projects"})");
    EXPECT_NE(listed.text.find("A.md"), std::string::npos) << listed.text;
}

TEST(HelperProgramTest, SearchNotesOnAVaultNoProgramIndexedFindsItsNotes) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    for (int note = 0; note < 200; ++note) {
        testing::writeFile(vault / ("Notes/Note " + std::to_string(note) + ".md"),
                           "# Note " + std::to_string(note) + "\n\nA line about gardening.\n");
    }
    ASSERT_FALSE(fs::exists(SearchIndexLocation::indexURL(vault)));
    LiveHelper live;
    // While the index is built the answer says so and names search_text; once built it finds the
    // notes.
    std::string found;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
        const auto searched = live.tool("search_notes", R"({"query":"helper"})");
        ASSERT_FALSE(searched.isError) << searched.text;
        if (searched.text.find("brought up to date") != std::string::npos) {
            EXPECT_NE(searched.text.find("search_text"), std::string::npos) << searched.text;
        }
        if (searched.text.find("Plan.md") != std::string::npos) {
            found = searched.text;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(found.find("Plan.md"), std::string::npos);
    EXPECT_NE(live.tool("search_notes", R"({"query":"gardening","limit":3})").text.find("Note "), std::string::npos);
    EXPECT_TRUE(fs::exists(SearchIndexLocation::indexURL(vault)));
}

// What an outside agent writes is found by ranked search as soon as the write returns, in the
// helper that wrote it and in the next one: the write reaches the vault's index, not only its files.
TEST(HelperProgramTest, AnAgentsWriteIsFoundBySearchNotesRightAfterItReturnsAndInTheNextHelper) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    indexAsTheApplicationDoes(vault);
    const auto finds = [](LiveHelper& live, const std::string& word, const std::string& path) {
        const auto searched = live.tool("search_notes", R"({"query":")" + word + R"("})");
        EXPECT_FALSE(searched.isError) << searched.text;
        return searched.text.find(path) != std::string::npos;
    };
    {
        LiveHelper live;
        const auto written =
            live.tool("write_file", R"({"path":"Harbor.md","content":"# Harbor\n\nzeppelin moorings\n"})");
        ASSERT_FALSE(written.isError) << written.text;
        EXPECT_TRUE(finds(live, "zeppelin", "Harbor.md"));

        const std::string revision = revisionIn(live.tool("read_file", R"({"path":"Plan.md"})").text);
        const auto edited = live.tool("edit_file", R"({"path":"Plan.md","old_text":"Ship the helper.",)"
                                                   R"("new_text":"Ship the quokka census.","expected_revision":")" +
                                                       revision + R"("})");
        ASSERT_FALSE(edited.isError) << edited.text;
        EXPECT_TRUE(finds(live, "quokka", "Plan.md"));
        EXPECT_FALSE(finds(live, "helper", "Plan.md")) << "the old words are gone";
    }
    LiveHelper next;
    EXPECT_TRUE(finds(next, "zeppelin", "Harbor.md"));
    EXPECT_TRUE(finds(next, "quokka", "Plan.md"));
}

// The version ids a list_versions answer names, newest first.
std::vector<std::string> versionIDsIn(const std::string& listed) {
    std::vector<std::string> ids;
    const std::size_t start = listed.find("Versions, newest first:\n");
    if (start == std::string::npos) return ids;
    std::istringstream lines(listed.substr(start));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '[') break;
        ids.push_back(line.substr(0, line.find(' ')));
    }
    return ids;
}

// A note an agent edits and then moves keeps its versions under its new path, in that helper and
// the next one, and one of them can be restored there.
TEST(HelperProgramTest, AMovedNoteKeepsItsVersionsInThisHelperAndTheNext) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    testing::writeFile(vault / "Notes/note5.md", "# Five\n\nfirst\n");
    const auto revisionOf = [](LiveHelper& live, const std::string& path) {
        return revisionIn(live.tool("read_file", R"({"path":")" + path + R"("})").text);
    };
    std::vector<std::string> ids;
    {
        LiveHelper live;
        for (const char* word : {"second", "third"}) {
            const auto edited = live.tool("write_file", R"({"path":"Notes/note5.md","content":"# Five\n\n)" +
                                                            std::string(word) + R"(\n","expected_revision":")" +
                                                            revisionOf(live, "Notes/note5.md") + R"("})");
            ASSERT_FALSE(edited.isError) << edited.text;
        }
        ids = versionIDsIn(live.tool("list_versions", R"({"path":"Notes/note5.md"})").text);
        ASSERT_GE(ids.size(), 2u);
        const auto moved = live.tool("move_file", R"({"source":"Notes/note5.md","destination":"Notes/renamed5.md",)"
                                                  R"("expected_revision":")" +
                                                      revisionOf(live, "Notes/note5.md") + R"("})");
        ASSERT_FALSE(moved.isError) << moved.text;
        const auto listed = live.tool("list_versions", R"({"path":"Notes/renamed5.md"})");
        ASSERT_FALSE(listed.isError) << listed.text;
        EXPECT_EQ(versionIDsIn(listed.text), ids) << listed.text;
    }
    LiveHelper next;
    const auto listed = next.tool("list_versions", R"({"path":"Notes/renamed5.md"})");
    EXPECT_EQ(versionIDsIn(listed.text), ids) << listed.text;
    // The oldest version, the note's first text, comes back.
    const auto restored = next.tool("restore_version", R"({"path":"Notes/renamed5.md","version":")" + ids.back() +
                                                           R"(","expected_revision":")" +
                                                           revisionOf(next, "Notes/renamed5.md") + R"("})");
    ASSERT_FALSE(restored.isError) << restored.text;
    EXPECT_EQ(testing::readFile(vault / "Notes/renamed5.md"), "# Five\n\nfirst\n");
    EXPECT_FALSE(fs::exists(vault / "Notes/note5.md"));
}

// An agent through the helper and a program of the note store write one note at once, then the
// agent moves it: every line either side wrote is in the note or in a conflict copy beside it, the
// note's versions are listed at its new path and the index finds it there.
TEST(HelperProgramTest, AnAgentAndTheStoreWritingOneNoteAtOnceLoseNoLine) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    testing::writeFile(vault / "Log.md", "# Log\n");
    indexAsTheApplicationDoes(vault);
    constexpr int agentLines = 30;
    LiveHelper live;
    std::atomic<bool> agentDone = false;
    int storeLines = 0;
    std::thread store([&] {
        const auto session = VaultSession::open(vault);
        const auto notes = session->notes();
        // Saves from the agent's first append to its last, spread over them.
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(20));
        while (testing::readFile(vault / "Log.md").find("- agent 0") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A save every 30 ms, well within what an editor makes: the agent's append reads outside
        // the lock and tries again on a changed revision, with pauses of up to 20 ms, so a saver
        // faster than that can hold it off until it gives up.
        while (!agentDone && storeLines < 400) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const NoteFile note = notes->noteAt(vault / "Log.md");
            std::string text = notes->read(note);
            const std::string before = text;
            if (!text.ends_with("\n")) text += "\n";
            (void)notes->write(text + "- store " + std::to_string(storeLines++) + "\n", note, before,
                               VersionCause::typing);
        }
        session->close();
    });
    for (int index = 0; index < agentLines; ++index) {
        const auto added =
            live.tool("append_to_note", R"({"note":"Log","text":"- agent )" + std::to_string(index) + R"("})");
        EXPECT_FALSE(added.isError) << added.text;
    }
    agentDone = true;
    store.join();
    std::string kept = testing::readFile(vault / "Log.md") + "\n";
    for (const auto& entry : fs::directory_iterator(vault)) {
        if (entry.path().filename().string().starts_with("Log (external change ")) {
            kept += testing::readFile(entry.path()) + "\n";
        }
    }
    EXPECT_GT(storeLines, 1);
    for (const auto& [who, lines] : {std::pair{"agent", agentLines}, std::pair{"store", storeLines}}) {
        for (int index = 0; index < lines; ++index) {
            const std::string line = "- " + std::string(who) + " " + std::to_string(index) + "\n";
            EXPECT_NE(kept.find(line), std::string::npos) << line << " is lost; kept:\n" << kept;
        }
    }
    const auto read = live.tool("read_file", R"({"path":"Log.md"})");
    const auto moved = live.tool("move_file", R"({"source":"Log.md","destination":"Moved.md","expected_revision":")" +
                                                  revisionIn(read.text) + R"("})");
    ASSERT_FALSE(moved.isError) << moved.text;
    const auto listed = live.tool("list_versions", R"({"path":"Moved.md"})");
    EXPECT_GE(versionIDsIn(listed.text).size(), 2u) << listed.text;
    const auto searched = live.tool("search_notes", R"({"query":"agent"})");
    EXPECT_NE(searched.text.find("Moved.md"), std::string::npos) << searched.text;
    EXPECT_EQ(searched.text.find("Log.md"), std::string::npos) << searched.text;
}

// The helper killed while it writes a large note through the agent's file store: the next
// opening of the vault, by any program, leaves no temporary of it anywhere in the vault.
TEST(HelperProgramTest, AWriteKilledMidWayLeavesNothingOnceTheVaultIsOpenedAgain) {
    Helper helper;
    const fs::path vault = helper.folder / "home/Notes";
    fs::create_directories(vault / "Projects");
    const std::string content(6 << 20, 'x');
    int killedMidWrite = 0;
    for (int round = 0; round < 6 && killedMidWrite < 2; ++round) {
        SCOPED_TRACE(round);
        auto live = std::make_unique<LiveHelper>();
        const std::string name = "Big " + std::to_string(round) + ".md";
        live->send("tools/call", R"({"name":"write_file","arguments":{"path":"Projects/)" + name + R"(","content":")" +
                                     content + R"("}})");
        // Killed as soon as its temporary shows, or once the write is done when it was quicker than
        // the test's looks; the deadline only tells a slow helper from one that hangs.
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
        while (testing::pendingFilesBelow(vault).empty() && !fs::exists(vault / "Projects" / name) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A helper that ended before the kill (a sanitizer's report ends it with 66) fails here.
        const int status = live->kill();
        ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        if (!testing::pendingFilesBelow(vault).empty()) ++killedMidWrite;
        live.reset();
        const auto session = VaultSession::open(vault);
        EXPECT_EQ(testing::pendingFilesBelow(vault), std::vector<std::string>{});
        session->close();
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill landed while a temporary was there";
}

}  // namespace
}  // namespace tovu
