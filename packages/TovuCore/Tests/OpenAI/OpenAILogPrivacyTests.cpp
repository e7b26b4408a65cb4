// Runs every suite of the OpenAI connection again in a child process with the whole log echoed to
// standard error, and checks that no line carries a key, a token, an Authorization header or a
// JWT: neither the secrets the suites use nor anything shaped like one.
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test sources of one area.
std::vector<std::string> sources(const std::string& area) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(testing::sourceRoot() / "packages/TovuCore/Tests" / area)) {
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            texts.push_back(contents(entry.path()));
    }
    return texts;
}

// The suites the sources define, as a gtest filter.
std::string suitesFilter(const std::vector<std::string>& texts, const std::string& except) {
    static const std::regex test(R"(\bTEST(?:_F|_P)?\((\w+),)");
    std::set<std::string> suites;
    for (const auto& text : texts) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), test); it != std::sregex_iterator(); ++it) {
            if ((*it)[1] != except) suites.insert((*it)[1]);
        }
    }
    std::string filter;
    for (const auto& suite : suites) filter += (filter.empty() ? "" : ":") + suite + ".*";
    return filter;
}

// The keys and tokens the sources hand to the code, as they would appear in a leaking line. Values
// shorter than five characters ("A", "r1") or plain words cannot be told from ordinary text and
// are left to the shape checks.
std::set<std::string> fixtureSecrets(const std::vector<std::string>& texts) {
    static const std::vector<std::regex> patterns{
        std::regex(R"re("(sk-[^"\\]+)")re"),
        std::regex(R"re((?:access|refresh|id)_token\\?"\s*:\s*\\?"([^"\\]+))re"),
        std::regex(R"re(Bearer ([^"\\]+)")re"),
        std::regex(R"re("((?:access|refresh|hosted)-[^"\\]+)")re"),
        std::regex(R"re("([^"\\]*-(?:key|token|secret|refresh|access)(?:-[^"\\]*)?)")re"),
    };
    std::set<std::string> secrets;
    for (const auto& text : texts) {
        for (const auto& pattern : patterns) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
                 ++it) {
                const std::string value = (*it)[1];
                // A plain word ("renewed") says nothing when a line holds it.
                const bool word = std::all_of(value.begin(), value.end(), [](char c) { return c >= 'a' && c <= 'z'; });
                if (value.size() >= 5 && !word) secrets.insert(value);
            }
        }
    }
    return secrets;
}

struct ChildRun {
    std::string log;
    std::string output;
    bool succeeded = false;
};

ChildRun runLogging(const fs::path& program, const std::string& filter) {
    testing::TemporaryDirectory folder;
    const std::string command = "TOVU_LOG_STDERR=debug '" + program.string() + "' --gtest_filter='" + filter + "' 2>'" +
                                (folder / "log").string() + "'";
    const auto result = testing::runCommand(command);
    return {contents(folder / "log"), result.output, result.succeeded};
}

TEST(OpenAILogPrivacy, noLogLineOfTheConnectionsSuitesCarriesASecret) {
    const fs::path self = fs::read_symlink("/proc/self/exe");

    const auto llm = sources("LLM");
    const auto openAI = sources("OpenAI");
    auto all = llm;
    all.insert(all.end(), openAI.begin(), openAI.end());
    const auto secrets = fixtureSecrets(all);
    for (const char* expected : {"sk-live", "renewed-access", "sk-ours-fixture"}) {
        ASSERT_TRUE(secrets.contains(expected)) << expected << " is no longer found among the fixtures' secrets";
    }

    std::vector<std::string> lines;
    for (const auto& [program, filter] :
         {std::pair{self, suitesFilter(llm, "")}, std::pair{self, suitesFilter(openAI, "OpenAILogPrivacy")}}) {
        const auto run = runLogging(program, filter);
        EXPECT_TRUE(run.succeeded) << program << " --gtest_filter=" << filter << "\n" << run.output;
        std::istringstream in(run.log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // The suites log requests, answers and renewals: an empty capture means the echo broke.
    ASSERT_GT(lines.size(), 100U);

    static const std::regex shapes(
        R"re(Bearer\s+\S|\bsk-[A-Za-z0-9]|eyJ[A-Za-z0-9_-]{8,}|(access|refresh|id)_token("\s*:\s*"|=)[^\s"&,}])re",
        std::regex::icase);
    for (const auto& line : lines) {
        EXPECT_FALSE(std::regex_search(line, shapes)) << line;
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
    }
}

}  // namespace
}  // namespace tovu
