#include "TovuCore/AgentBridge/MCPJSON.h"
#include "TovuCore/AgentBridge/TovuMCPServer.h"

#include "PluginKitFixture.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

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

    // Standard output of `<input> | tovu <arguments>`, and whether it exited with `status`.
    std::vector<MCPJSON> run(const std::string& input, const std::string& arguments = "mcp", int status = 0) {
        testing::CommandOutput out =
            testing::runCommand("(" + input + ") | " + testing::shellQuoted(TOVU_HELPER_PROGRAM) + " " + arguments +
                                "; test $? -eq " + std::to_string(status));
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
        R"(printf '{"id":3,"method":"ping"}')");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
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

}  // namespace
}  // namespace tovu
