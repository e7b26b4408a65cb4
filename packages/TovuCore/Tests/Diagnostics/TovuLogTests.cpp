/*
 * Checks the app's loggers and the helper that turns raw bytes into a short piece of text for a
 * log line. Each logger is called through its accessor and compared by subsystem, category and
 * address, and one message is read back from the shared LogStore. The snippet cases need no log:
 * they pass bytes and a limit and compare the returned string.
 */
#include "TovuCore/Diagnostics/TovuLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using tovu::Date;
using tovu::platform::Logger;
using tovu::platform::LogStore;
namespace TovuLog = tovu::TovuLog;

namespace {

TEST(TovuLogTest, EveryCategoryLogsUnderTheOneSubsystemAndIsMadeOnce) {
    const std::vector<std::pair<const Logger& (*)(), std::string>> loggers = {
        {TovuLog::auth, "auth"},
        {TovuLog::llm, "llm"},
        {TovuLog::vault, "vault"},
        {TovuLog::capture, "capture"},
        {TovuLog::mediaPlayback, "mediaPlayback"},
        {TovuLog::collab, "collab"},
        {TovuLog::performance, "performance"},
        {TovuLog::durability, "durability"},
    };
    for (const auto& [logger, category] : loggers) {
        EXPECT_EQ(logger().subsystem(), "app.tovu.mac");
        EXPECT_EQ(logger().category(), category);
        // Equal addresses show that the accessor returns the same object on each call and does not
        // build a new one.
        EXPECT_EQ(&logger(), &logger());
    }
    EXPECT_EQ(TovuLog::subsystem, "app.tovu.mac");

    const Date before = Date::now();
    TovuLog::durability().error("Could not write the durability journal: {}", tovu::platform::publicValue("full"));
    const auto entries = LogStore::shared().entries(TovuLog::subsystem, before);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().category, "durability");
    EXPECT_EQ(entries.back().message, "Could not write the durability journal: full");
}

TEST(TovuLogTest, SnippetMakesOneShortSafeLine) {
    // The eight bytes of the PNG signature and 1226 zeros make the 1234 bytes named in the
    // expected text.
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(1226, '\0');
    // After 599 letters the two-byte é covers bytes 600 and 601, so a limit of 600 cuts it in
    // half. The total is 599 + 2 + 100 = 701 bytes.
    const std::string cutInsideE = std::string(599, 'a') + "\xC3\xA9" + std::string(100, 'b');
    struct Case {
        std::string data;
        std::size_t limit;
        std::string expected;
    };
    // The cut comes first, then the decoding and trimming. " ab cd" with limit 4 becomes " ab ",
    // is trimmed to "ab" and gets the ellipsis because bytes were left out. An input of exactly
    // the limit gets none.
    const Case cases[] = {
        {"", 0, ""},
        {"", 600, ""},
        {"a\nb\n", 600, "a b"},
        {std::string(700, 'x'), 600, std::string(600, 'x') + "…"},
        {std::string(600, 'x'), 600, std::string(600, 'x')},
        {"abc", 0, "…"},
        // Only the bytes shown must decode.
        {"ok\xFF", 2, "ok…"},
        {cutInsideE, 600, "<701 bytes, not UTF-8>"},
        {png, 600, "<1234 bytes, not UTF-8>"},
        // Spaces, tabs and other space separators are trimmed after line feeds became spaces; other
        // controls stay, and the ellipsis follows the trimmed text directly.
        {"\n \t{\"error\": \"bad\"}\xC2\xA0\t\n", 600, "{\"error\": \"bad\"}"},
        {"\r error \r", 600, "\r error \r"},
        {" ab cd", 4, "ab…"},
        {"   \n\t", 600, ""},
    };
    for (const Case& c : cases) {
        // Only the first 40 bytes go into the failure message, as some inputs are hundreds of
        // bytes long.
        EXPECT_EQ(TovuLog::snippet(c.data, c.limit), c.expected)
            << ::testing::PrintToString(c.data.substr(0, 40)) << " limit " << c.limit;
    }
}

}  // namespace
