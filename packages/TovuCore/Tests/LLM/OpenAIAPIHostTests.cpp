/*
 * Checks how typed host text becomes an API base URL, which hosts count as private, and how a host
 * is shown back to the user. The outcome helper folds the three results of baseURL (a URL, an
 * empty optional, a thrown Problem) into one variant, so a single table can compare them. The URL
 * table and the private-host table must agree: plain http passes for nas, while models.example.com
 * needs https.
 */
#include "TovuCore/LLM/OpenAIAPIHost.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace tovu {
namespace {

using OpenAIAPIHost::ProblemKind;

// The absolute URL, nothing, or the problem.
std::variant<std::string, std::monostate, ProblemKind> outcome(std::string_view typed) {
    try {
        auto url = OpenAIAPIHost::baseURL(typed);
        // An empty optional is not an error: blank text and the built-in service's own address,
        // such as api.openai.com, both give it.
        if (!url) return std::monostate{};
        return url->absoluteString();
    } catch (const OpenAIAPIHost::Problem& problem) {
        return problem.code();
    }
}

TEST(OpenAIAPIHost, baseURLFromTypedText) {
    using Outcome = std::variant<std::string, std::monostate, ProblemKind>;
    struct Case {
        std::string typed;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {" \n\t ", std::monostate{}},
        {"localhost:11434", "http://localhost:11434/v1"},
        {"192.168.1.20:11434/v1/", "http://192.168.1.20:11434/v1"},
        {"10.0.0.5", "http://10.0.0.5/v1"},
        {"models.example.com", "https://models.example.com/v1"},
        {"http://models.example.com", ProblemKind::needsHTTPS},
        {"https://models.example.com/v1/chat/completions", "https://models.example.com/v1"},
        {"https://models.example.com/openai/responses/", "https://models.example.com/openai"},
        {"https://models.example.com/api", "https://models.example.com/api"},
        {"https://models.example.com/v1/responses/models", "https://models.example.com/v1/responses"},
        {"https://models.example.com/v1//responses", "https://models.example.com/v1/"},
        {"https://models.example.com/", "https://models.example.com/v1"},
        {"ftp://models.example.com", ProblemKind::invalid},
        {"https://user@models.example.com", ProblemKind::invalid},
        {"https://user:pw@models.example.com", ProblemKind::invalid},
        {"https://models.example.com/v1?", ProblemKind::invalid},
        {"https://models.example.com/v1#", ProblemKind::invalid},
        {"https://models.example.com/v1?x=1", ProblemKind::invalid},
        {"https://", ProblemKind::invalid},
        {"http://:8080", ProblemKind::invalid},
        {"https://exa mple.com", ProblemKind::invalid},
        {"api.openai.com", std::monostate{}},
        {"https://api.openai.com/v1", std::monostate{}},
        {"https://API.OpenAI.com/v1/responses", std::monostate{}},
        {"https://api.openai.com/v2", "https://api.openai.com/v2"},
        {"http://api.openai.com", ProblemKind::needsHTTPS},
        {"nas", "http://nas/v1"},
        {"http://nas:8080", "http://nas:8080/v1"},
        {"http://[fd12::1]:11434", "http://[fd12::1]:11434/v1"},
        {"http://[::ffff:10.0.0.1]", ProblemKind::needsHTTPS},
        {"http://PRINTER.LOCAL:8080", "http://PRINTER.LOCAL:8080/v1"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.typed), c.expected) << c.typed;
}

TEST(OpenAIAPIHost, privateHosts) {
    for (std::string_view host :
         {"localhost", "a.localhost", "nas", "printer.local", "PRINTER.LOCAL", "127.0.0.1", "10.20.30.40",
          "169.254.1.1", "172.16.0.1", "172.31.255.1", "100.64.0.1", "100.127.0.1", "192.168.0.1", "::1", "[::1]",
          "fd12::1", "fe80::1", "feb0::1", "+10.0.0.1"}) {
        EXPECT_TRUE(OpenAIAPIHost::isPrivateHost(host)) << host;
    }
    // 10.0.0 is neither a full address nor a name without dots like nas. In localhost.example.com
    // the first label must not count.
    for (std::string_view host :
         {"172.15.0.1", "172.32.0.1", "100.63.0.1", "100.128.0.1", "0.0.0.0", "8.8.8.8", "10.0.0", "10..0.1",
          "256.1.1.1", "10.1.2.3.4", "::ffff:10.0.0.1", "2001:db8::1", "example.com", "localhost.example.com"}) {
        EXPECT_FALSE(OpenAIAPIHost::isPrivateHost(host)) << host;
    }
}

TEST(OpenAIAPIHost, namesAndEditableText) {
    EXPECT_EQ(OpenAIAPIHost::displayName(*platform::URL::parse("http://nas:11434/v1")), "nas:11434");
    EXPECT_EQ(OpenAIAPIHost::displayName(*platform::URL::parse("https://models.example.com/v1")), "models.example.com");
    EXPECT_EQ(OpenAIAPIHost::editableText(std::nullopt), "");
    EXPECT_EQ(OpenAIAPIHost::editableText(platform::URL::parse("http://nas:11434/v1")), "http://nas:11434/v1");
    // what() returns a C string, so EXPECT_STREQ compares the text where EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ(OpenAIAPIHost::Problem(ProblemKind::invalid).what(), "Enter a valid host, like localhost:11434.");
    EXPECT_STREQ(OpenAIAPIHost::Problem(ProblemKind::needsHTTPS).what(),
                 "Use https:// for a host outside your network.");
}

}  // namespace
}  // namespace tovu
