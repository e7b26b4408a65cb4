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
    for (const char* text : {"", "example.com/page", "/relative/path", "1http://x", "http://", "http://exa mple.com/"}) {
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
