/*
 * Runs a table of Content-Type values through the parser and compares each result with the
 * expected type and charset, or with nothing when the value names no type.
 */
#include "TovuNetwork/URLLoading/MediaType.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(MediaType, ReadsTheTypeAndCharsetOfAContentTypeValue) {
    // The type is lowercased while the charset keeps its case. A semicolon inside quotes does not
    // end a parameter, the first charset wins, and an empty one counts as none.
    const struct {
        const char* value;
        std::optional<MediaType> expected;
    } cases[] = {
        {"text/html", MediaType{"text/html", std::nullopt}},
        {" TEXT/HTML ; Charset=ISO-8859-1", MediaType{"text/html", "ISO-8859-1"}},
        {"text/html;charset=\"utf-8\"", MediaType{"text/html", "utf-8"}},
        {"text/plain; format=\"a;b\\\"c\"; charset=koi8-r", MediaType{"text/plain", "koi8-r"}},
        {"text/plain; charset=first; charset=second", MediaType{"text/plain", "first"}},
        {"text/plain; junk; charset=x", MediaType{"text/plain", "x"}},
        {"text/plain; charset=", MediaType{"text/plain", std::nullopt}},
        {"text/plain; charset=\"unclosed", MediaType{"text/plain", "unclosed"}},
        {"application/ld+json;", MediaType{"application/ld+json", std::nullopt}},
        {"", std::nullopt},
        {"  ; charset=utf-8", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(MediaType::parse(test.value), test.expected) << test.value;
    }
}

}  // namespace
}  // namespace tovu::platform
