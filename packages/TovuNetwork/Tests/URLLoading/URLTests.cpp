#include "TovuNetwork/URLLoading/URL.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

struct ParsedURL {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
    std::optional<int> port;
};

TEST(URL, ReadsSchemeHostAndPortAndKeepsTheTextAsWritten) {
    const ParsedURL cases[] = {
        {"https://Example.COM/Path?Q=1#F", "https", "example.com", std::nullopt},
        {"HTTP://LOCALHOST:8080", "http", "localhost", 8080},
        {"http://[::1]:9/x", "http", "::1", 9},
        {"http://[::1]/", "http", "::1", std::nullopt},
        {"http://user:secret@127.0.0.1:80/", "http", "127.0.0.1", 80},
        {"file:///tmp/notes.md", "file", std::nullopt, std::nullopt},
        {"data:text/plain,hi", "data", std::nullopt, std::nullopt},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const auto url = URL::parse(expected.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), expected.text);
        EXPECT_EQ(url->scheme(), expected.scheme);
        EXPECT_EQ(url->host(), expected.host);
        EXPECT_EQ(url->port(), expected.port);
    }
}

TEST(URL, RefusesTextThatIsNoAbsoluteURL) {
    for (const char* text :
         {"", "example.com/page", "/relative/path", "1http://x", "http://", "http://exa mple.com/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text).has_value());
    }
}

TEST(URL, ResolvesReferencesAgainstABase) {
    const auto base = URL::parse("http://127.0.0.1:8080/a/b?c=d");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"/elsewhere", "http://127.0.0.1:8080/elsewhere"},
        {"sibling", "http://127.0.0.1:8080/a/sibling"},
        {"//other.test/x", "http://other.test/x"},
        {"https://example.com/", "https://example.com/"},
        {"ftp://example.com/file", "ftp://example.com/file"},
    };
    for (const auto& [reference, resolved] : cases) {
        SCOPED_TRACE(reference);
        const auto url = URL::parse(reference, *base);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), resolved);
    }
}

}  // namespace
}  // namespace tovu::platform

namespace tovu::platform {
namespace {

struct URLParts {
    const char* text;
    std::optional<std::string> host;
    std::vector<std::string> components;
    std::optional<std::string> fragment;
};

TEST(URL, GivesTheHostAsWrittenThePathComponentsAndTheFragment) {
    const URLParts cases[] = {
        {"https://Share.Example/n/abc#KeY%41", "Share.Example", {"/", "n", "abc"}, "KeY%41"},
        {"tovu://add/id/more/?q=1#k", "add", {"/", "id", "more"}, "k"},
        {"https://u:p@h%41st:8443//a//b%20c?x#", "h%41st", {"/", "a", "b c"}, ""},
        {"http://[::1]:9/x%zz", "[::1]", {"/", "x%zz"}, std::nullopt},
        {"https://h", "h", {}, std::nullopt},
        {"mailto:a@b.c", std::nullopt, {"a@b.c"}, std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const auto url = URL::parse(expected.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->percentEncodedHost(), expected.host);
        EXPECT_EQ(url->pathComponents(), expected.components);
        EXPECT_EQ(url->percentEncodedFragment(), expected.fragment);
    }
}

TEST(URL, AppendsOnePercentEncodedPathComponentBeforeQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/v1", "https://h/v1/a%20b%2F..%3F"},
        {"https://h/v1/", "https://h/v1/a%20b%2F..%3F"},
        {"https://h", "https://h/a%20b%2F..%3F"},
        {"http://127.0.0.1:80/x?q=1#f", "http://127.0.0.1:80/x/a%20b%2F..%3F?q=1#f"},
    };
    for (const auto& [base, expected] : cases) {
        const auto url = URL::parse(base)->appendingPathComponent("a b/..?");
        ASSERT_TRUE(url.has_value()) << base;
        EXPECT_EQ(url->absoluteString(), expected);
    }
}

}  // namespace
}  // namespace tovu::platform
