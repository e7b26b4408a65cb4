// The tool table as models receive it: a reviewed golden file byte for byte, every schema compiled
// by ajv in strict mode, the table accepted as function tools by the openai SDK's types, and the
// name lookup that recognises calls.
#include "TovuCore/AgentTools/AgentToolDefinitions.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;

fs::path thirdParty() { return testing::sourceRoot() / "third_party"; }

// Single quotes keep the shell from splitting a path at its blanks or expanding signs in it.
std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The parameters appear as JSON objects so that a reader can review them; each text is also
// checked to be the compact form of its object, key order kept, so the two together pin the bytes.
std::string tableJSON() {
    // The ordered kind of JSON keeps keys as they were inserted and parsed; the plain kind would
    // sort them and hide a change of order from the golden file.
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    for (const auto& definition : agentToolDefinitions()) {
        table.push_back({{"name", definition.name},
                         {"description", definition.description},
                         {"parameters", nlohmann::ordered_json::parse(definition.parameters)}});
    }
    // The golden file has to use the same indent of two and the same final line break, since it is
    // compared byte for byte.
    return table.dump(2) + "\n";
}

// Gives the reason to skip a test, or nothing when the package can be used. The argument is a path
// below node_modules and may name a file inside a package, such as typescript/bin/tsc.
std::optional<std::string> missingNodePackage(const char* package) {
    if (!testing::runCommand("node --version").succeeded) return "node is not installed";
    if (!fs::exists(thirdParty() / "node_modules" / package)) {
        return std::string("third_party/node_modules lacks ") + package + " (run npm ci in third_party)";
    }
    return std::nullopt;
}

TEST(AgentToolDefinitions, TableEqualsTheReviewedGoldenFile) {
    const auto golden = testing::sourceRoot() / "testdata/agent-tools/definitions.json";
    const auto actual = tableJSON();
    // A missing golden file counts as a difference, so the first run also writes out a table to
    // review.
    if (!fs::exists(golden) || testing::readFile(golden) != actual) {
        const auto written = fs::temp_directory_path() / "agent-tool-definitions.json";
        // The table goes to the temporary folder and the golden file is left alone, so accepting a
        // change stays a deliberate step.
        testing::writeFile(written, actual);
        FAIL() << "the table differs from " << golden << "; it is written to " << written;
    }
}

TEST(AgentToolDefinitions, TwentySevenToolsInNameOrderWithTheirRequiredKeys) {
    const auto& definitions = agentToolDefinitions();
    // Stops on another count, because the checks after the loop reach for the last entry and for
    // entries 4 and 9 by position.
    ASSERT_EQ(definitions.size(), 27u);
    EXPECT_EQ(&definitions, &agentToolDefinitions()) << "built once and shared";
    // Tools that can be called without arguments. A new tool with no required key has to be added
    // here.
    const std::set<std::string> withoutRequired = {"list_directory", "list_recent_notes", "diagram_guide", "find_place",
                                                   "list_calendar_events"};
    for (std::size_t index = 0; index < definitions.size(); ++index) {
        const auto& definition = definitions[index];
        // The enum value is the position in the table, so a tool that is added or moved must take
        // the same place in both.
        EXPECT_EQ(definition.name, rawValue(static_cast<AgentToolName>(index)));
        const auto schema = nlohmann::ordered_json::parse(definition.parameters);
        // Parsing and writing again must give the same text, which rules out blanks, repeated keys
        // and other spellings of the same value.
        EXPECT_EQ(schema.dump(), definition.parameters) << "compact text for " << definition.name;
        EXPECT_EQ(schema.begin().key(), "type");
        // A schema with nothing required must leave the key out; an empty list would fail here.
        EXPECT_EQ(schema.contains("required"), !withoutRequired.contains(definition.name)) << definition.name;
        // These two names are still recognised in calls, as the lookup test shows, but the table
        // must not offer them to models.
        EXPECT_NE(definition.name, "search");
        EXPECT_NE(definition.name, "read_note");
    }
    // Relies on apply_file_changes being the last tool in the table.
    const auto apply = nlohmann::ordered_json::parse(definitions.back().parameters);
    // Only the type is required of a change, which agrees with the decoder: it refuses a change
    // without one.
    EXPECT_EQ(apply["properties"]["changes"]["items"]["required"], nlohmann::ordered_json::array({"type"}));
    EXPECT_EQ(apply["properties"]["changes"]["items"]["properties"]["expected_revision"].dump(),
              R"({"type":["string","null"]})");
    EXPECT_NE(definitions[4].description.find("\xE2\x80\x94"), std::string::npos) << "search_text keeps its em dash";
    // The raw string looks for quotes with a backslash before them, as they stand inside the JSON
    // text of the parameters.
    EXPECT_NE(definitions[9].parameters.find(R"(\"previous\", \"current\")"), std::string::npos);
}

// Case, a blank before or after and camel case each make a name unknown. This differs from the
// diagram lookup, which forgives case and outer blanks.
TEST(AgentToolDefinitions, NamesAreRecognisedExactly) {
    struct Case {
        const char* raw;
        std::optional<AgentToolName> name;
    };
    const Case cases[] = {
        {"search_notes", AgentToolName::searchNotes},
        {"apply_file_changes", AgentToolName::applyFileChanges},
        {"search", AgentToolName::legacySearch},
        {"read_note", AgentToolName::legacyReadNote},
        {"Search_Notes", std::nullopt},
        {"read_file ", std::nullopt},
        {" read_file", std::nullopt},
        {"", std::nullopt},
        {"readFile", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(agentToolName(each.raw), each.name) << "'" << each.raw << "'";
        // A recognised name must turn back into the same text, the two legacy names included.
        if (each.name) {
            EXPECT_EQ(rawValue(*each.name), each.raw);
        }
    }
}

TEST(AgentToolDefinitions, EverySchemaCompilesUnderAjvInStrictMode) {
    if (const auto missing = missingNodePackage("ajv/package.json")) GTEST_SKIP() << *missing;
    testing::TemporaryDirectory folder;
    nlohmann::json schemas = nlohmann::json::object();
    // Keyed by tool name, so that the script can print which schema failed.
    for (const auto& definition : agentToolDefinitions())
        schemas[definition.name] = nlohmann::json::parse(definition.parameters);
    testing::writeFile(folder / "schemas.json", schemas.dump());
    // The script gets the third_party folder and the schema file as its two arguments. It sets the
    // exit code without stopping, so one run lists each schema that does not compile.
    // allowUnionTypes is needed because expected_revision may be text or null, which strictTypes
    // would otherwise refuse. The last two checks run real values: an unknown change type must be
    // refused and a null revision accepted.
    testing::writeFile(
        folder / "check.cjs",
        "const Ajv = require(process.argv[2] + '/node_modules/ajv');\n"
        "const schemas = require(process.argv[3]);\n"
        "const ajv = new Ajv({strict: true, strictTypes: true, allowUnionTypes: true});\n"
        "for (const [name, schema] of Object.entries(schemas)) {\n"
        "  try { ajv.compile(schema); } catch (e) { console.log(name + ': ' + e.message); process.exitCode = 1; }\n"
        "}\n"
        "const validate = ajv.compile(schemas.apply_file_changes);\n"
        "if (validate({changes: [{type: 'rename'}]})) { console.log('enum not applied'); process.exitCode = 1; }\n"
        "if (!validate({changes: [{type: 'write', path: 'a.md', content: '', expected_revision: null}]})) {\n"
        "  console.log('null revision refused'); process.exitCode = 1; }\n");
    const auto result =
        testing::runCommand("node " + shellQuoted(folder / "check.cjs") + " " + shellQuoted(thirdParty()) + " " +
                            shellQuoted(folder / "schemas.json") + " 2>&1");
    EXPECT_TRUE(result.succeeded) << result.output;
}

TEST(AgentToolDefinitions, TheOpenAISDKTypesAcceptTheTableAsFunctionTools) {
    // Both packages are needed. The skip returns from the whole test, not just from the loop.
    for (const char* package : {"openai/package.json", "typescript/bin/tsc"}) {
        if (const auto missing = missingNodePackage(package)) GTEST_SKIP() << *missing;
    }
    testing::TemporaryDirectory folder;
    std::ostringstream declarations;
    declarations << "import type { FunctionTool } from 'openai/resources/responses/responses';\n"
                    "export const tools: FunctionTool[] = [\n";
    for (const auto& definition : agentToolDefinitions()) {
        // Name and description are dumped as JSON to get their quotes and escapes, while the
        // parameters go in as they are, since JSON text is already a valid TypeScript expression.
        declarations << "  { type: 'function', name: " << nlohmann::json(definition.name).dump()
                     << ", description: " << nlohmann::json(definition.description).dump()
                     << ", strict: false, parameters: " << definition.parameters << " },\n";
    }
    declarations << "];\n";
    testing::writeFile(folder / "check.ts", declarations.str());
    const std::string modules = (thirdParty() / "node_modules").string();
    // The checked file lies in a temporary folder with no node_modules of its own, so paths sends
    // the openai imports to third_party. The empty types list stops the compiler from pulling in
    // type packages by itself, and noEmit makes it check without writing output.
    const nlohmann::json config = {
        {"compilerOptions",
         {{"strict", true},
          {"noEmit", true},
          {"target", "es2022"},
          {"module", "esnext"},
          {"moduleResolution", "bundler"},
          {"skipLibCheck", true},
          {"types", nlohmann::json::array()},
          {"paths", {{"openai", {modules + "/openai"}}, {"openai/*", {modules + "/openai/*"}}}}}},
        {"files", {"check.ts"}}};
    testing::writeFile(folder / "tsconfig.json", config.dump());
    const auto result = testing::runCommand("node " + shellQuoted(thirdParty() / "node_modules/typescript/bin/tsc") +
                                            " -p " + shellQuoted(folder / "tsconfig.json") + " 2>&1");
    // The compiler ends with a failing exit code on a type error, and its messages were captured
    // to be shown here.
    EXPECT_TRUE(result.succeeded) << result.output;
}

}  // namespace
}  // namespace tovu
