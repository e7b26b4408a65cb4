/*
 * Checks that URL text is split into host, path and query items with their escapes decoded, and
 * that file URLs built from paths give the same paths back.
 */
#include "TovuNetwork/URLLoading/URLComponents.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

using Items = std::vector<URLQueryItem>;

TEST(URLComponents, DecodesHostAndPathAndSplitsTheQuery) {
    // A missing host or item value is nullopt, which differs from an empty string: "flag" has no
    // value, while "empty=" has an empty one.
    struct Row {
        const char* text;
        std::optional<std::string> host;
        std::string encodedPath;
        std::string path;
        Items items;
    };
    // In "x%26y=1%3D2%26" only the bare "=" separates, giving the name "x&y" and the value "1=2&".
    // The empty piece between two "&" yields no item, and "+" stays a plus sign.
    const Row rows[] = {
        {"https://Maps.Example.COM/place?coordinate=1.5,-2&name=Caf%C3%A9+Central", "maps.example.com", "/place",
         "/place", Items{{"coordinate", "1.5,-2"}, {"name", "Café+Central"}}},
        // Split at every "&" and only the first "="; decoded after splitting, so escapes stay data.
        {"http://h/?a=b=c&&flag&empty=&x%26y=1%3D2%26", "h", "/", "/",
         Items{{"a", "b=c"}, {"flag", std::nullopt}, {"empty", ""}, {"x&y", "1=2&"}}},
        {"https://h/maps/place/Caf%C3%A9%2FBar/@1,2?q=1#frag?x=2", "h", "/maps/place/Caf%C3%A9%2FBar/@1,2",
         "/maps/place/Café/Bar/@1,2", Items{{"q", "1"}}},
        {"https://xn--caf-dma.example", "xn--caf-dma.example", "", "", Items{}},
        {"https://h?only=query", "h", "", "", Items{{"only", "query"}}},
        // What does not decode is kept as written.
        {"https://h/100%/a%ZZ?v=50%&w=%FF", "h", "/100%/a%ZZ", "/100%/a%ZZ", Items{{"v", "50%"}, {"w", "%FF"}}},
        {"https://h/a%00b", "h", "/a%00b", std::string("/a\0b", 4), Items{}},
        {"http://[::1]:8080/x%20y", "::1", "/x%20y", "/x y", Items{}},
        {"file:///tmp/a%20b.pdf", std::nullopt, "/tmp/a%20b.pdf", "/tmp/a b.pdf", Items{}},
        {"mailto:me%40x.org?subject=Hi%20there&body=a+b#f", std::nullopt, "me%40x.org", "me@x.org",
         Items{{"subject", "Hi there"}, {"body", "a+b"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto components = URLComponents::parse(row.text);
        // Stops the test before the result is dereferenced below.
        ASSERT_TRUE(components.has_value());
        EXPECT_EQ(components->host, row.host);
        EXPECT_EQ(components->percentEncodedPath, row.encodedPath);
        EXPECT_EQ(components->path, row.path);
        EXPECT_EQ(components->queryItems, row.items);
    }
    // In turn: nothing at all, no scheme, a space in the host, and an empty host.
    for (const char* text : {"", "relative/path?q=1", "http://exa mple.com/", "http://"}) {
        EXPECT_FALSE(URLComponents::parse(text).has_value()) << text;
    }
}

TEST(URLComponents, FileURLsOfPathsReadBack) {
    // "?", "#" and "%" have a meaning in URLs, so they must be escaped on the way in; a bare "?"
    // would cut the path short and begin a query.
    for (const std::string path : {"/tmp/x", "/Users/me/a b.pdf", "/a/100%/#?&=+/Café", "/"}) {
        SCOPED_TRACE(path);
        const auto url = URL::fileURL(path);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->scheme(), "file");
        EXPECT_EQ(url->host(), std::nullopt);
        EXPECT_EQ(URLComponents::parse(*url)->path, path);
    }
    // Only absolute paths make a file URL; a relative or empty one yields nothing.
    EXPECT_FALSE(URL::fileURL("relative.txt").has_value());
    EXPECT_FALSE(URL::fileURL("").has_value());
}

}  // namespace
}  // namespace tovu::platform
