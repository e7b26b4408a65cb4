/*
 * Exercises the JSON parsing functions for what they refuse, how they word it, and whether
 * accepted text gives the value nlohmann's own parser gives. Limits travel with each call in
 * JsonLimits, and the defaults apply where a test passes none. Refusals arrive as JsonError, which
 * the helpers turn into a code or a sentence to compare. decodingJson() is tested apart from
 * parsing, as it words the errors raised while values are taken out of JSON already parsed.
 */
#include "TovuPlatform/json/JsonParsing.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::platform {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Returns the code of the refusal. Only JsonError is caught, so an exception of another type
// escapes and fails the test.
JsonErrorCode failure(std::string_view text, JsonLimits limits = {}) {
    try {
        parseJson(text, limits);
    } catch (const JsonError& error) {
        return error.code();
    }
    // This is what reports a text that was wrongly accepted, since the code returned below may be
    // the very one the caller expects. The cut to 40 bytes keeps a huge text out of the log.
    ADD_FAILURE() << "parsed: " << text.substr(0, 40);
    return JsonErrorCode::malformed;
}

TEST(JsonParsing, RefusesNestingDeeperThanTheLimit) {
    // With the default limits 256 levels is the deepest accepted nesting, and 257 the first
    // refused.
    EXPECT_NO_THROW(parseJson(nested(256)));
    EXPECT_EQ(failure(nested(257)), JsonErrorCode::tooDeep);
    // A hostile document far deeper than any stack allows is refused, not crashed on.
    EXPECT_EQ(failure(nested(1'000'000)), JsonErrorCode::tooDeep);
    // Objects and arrays count alike, so two objects around an array make three levels. The number
    // in the next line adds none.
    EXPECT_EQ(failure(R"({"a":{"b":[1]}})", {.maxDepth = 2}), JsonErrorCode::tooDeep);
    EXPECT_NO_THROW(parseJson(R"({"a":{"b":1}})", {.maxDepth = 2}));
}

TEST(JsonParsing, BracketsInsideStringsDoNotCount) {
    const std::string text = R"({"a":"[[[[{{{{\"[[[["})";
    const auto json = parseJson(text, {.maxDepth = 1});
    // The escaped quote does not end the string, so the brackets after it are still text and only
    // the outer object counts.
    EXPECT_EQ(json["a"], R"([[[[{{{{"[[[[)");
    // An escaped backslash ends before the quote, which closes the string.
    EXPECT_EQ(parseJson(R"(["\\",[1]])", {.maxDepth = 2})[0], "\\");
    // The same string with one more array after it reaches three levels, which shows that brackets
    // count again once the string is closed.
    EXPECT_EQ(failure(R"(["\\",[[1]]])", {.maxDepth = 2}), JsonErrorCode::tooDeep);
}

TEST(JsonParsing, RefusesOversizedAndMalformedText) {
    EXPECT_EQ(failure(R"({"k":"0123456789"})", {.maxBytes = 10}), JsonErrorCode::tooLarge);
    // The text is exactly five bytes long, so the limit itself is still allowed.
    EXPECT_NO_THROW(parseJson("[1,2]", {.maxBytes = 5}));
    // Extensions that lenient parsers take, such as trailing commas, comments, single quotes and
    // NaN, are refused. So are invalid UTF-8, a second value after the first, and 1e400, which no
    // double can hold.
    for (const char* text :
         {"", "{", "[1,]", "{\"a\":1,}", "// comment\n1", "\"\xFF\"", "{'a':1}", "NaN", "[1] [2]", "1e400"}) {
        EXPECT_EQ(failure(text), JsonErrorCode::malformed) << text;
    }
}

// What a user or a log sees of JSON that is wrong is a sentence about what came, never the
// parsing library's own text ("[json.exception.parse_error.101] …").
TEST(JsonParsing, FailuresArePlainSentences) {
    // Positions count bytes from 1, so the bracket in [1,] is byte 4. A byte that is not valid
    // text by itself is shown in hexadecimal.
    const std::pair<std::string_view, std::string> texts[] = {
        {"<html>", "Expected JSON, but byte 1 of the text (\u201C<\u201D) cannot stand there."},
        {"[1,]", "Expected JSON, but byte 4 of the text (\u201C]\u201D) cannot stand there."},
        {"\"\xFF\"", "Expected JSON, but byte 2 of the text (0xFF) cannot stand there."},
        {"{\"a\":", "Expected JSON, but the text ends before its value does."},
        {"", "Expected JSON, but the text is empty."},
        {"1e400", "Expected JSON, but the text holds a number too large to read."},
    };
    for (const auto& [text, sentence] : texts) {
        try {
            parseJson(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const JsonError& error) {
            EXPECT_EQ(std::string(error.what()), sentence) << text;
        }
    }

    // Gives the sentence a failed decoding ends in, or "(decoded)" when it succeeds, so that
    // success can be compared like the failures.
    const auto decodingFailure = [](const nlohmann::json& json, auto&& decode) -> std::string {
        try {
            decodingJson("The answer", [&] { return decode(json); });
        } catch (const JsonError& error) {
            return error.what();
        }
        return "(decoded)";
    };
    // at() throws on a missing member or a value that is not an object, and get throws on the
    // wrong kind; these are the library errors that decodingJson has to reword.
    const auto token = [](const nlohmann::json& json) { return json.at("token").get<std::string>(); };
    EXPECT_EQ(decodingFailure(nlohmann::json{{"count", 2}}, token),
              "The answer is not what was expected: wanted a member \"token\", got none.");
    EXPECT_EQ(decodingFailure(nlohmann::json{{"token", 2}}, token),
              "The answer is not what was expected: wanted text, got a number.");
    EXPECT_EQ(decodingFailure(nlohmann::json::array({1, 2}), token),
              "The answer is not what was expected: wanted an object, got another kind of value.");
    EXPECT_EQ(decodingFailure(nlohmann::json{{"token", "t"}}, token), "(decoded)");
}

// Long texts are read by a faster parser than nlohmann's; every text must still give the value, with
// its number kinds, that nlohmann's parser gives, and the text it refuses must not be accepted.
TEST(JsonParsing, GivesNlohmannsValueOfEveryText) {
    const std::string longText(200'000, 'x');
    std::string many = "[0";
    // Every third element is an object and the others are 1.25, which makes a text of about 19,000
    // bytes with mixed kinds.
    for (int i = 1; i < 2000; ++i) many += i % 3 ? ",1.25" : ",{\"k\":[true,false]}";
    many += "]";
    // The long integers sit at the ends of the 64-bit ranges and beyond them, where nlohmann
    // changes from integer to floating point. Other entries hold a repeated key, an empty key, a
    // byte order mark and surrogate pairs.
    const std::string texts[] = {
        "-0",
        "0",
        "-1",
        "1.0",
        "1e2",
        "-2.5E-3",
        "1.5e300",
        "18446744073709551615",
        "-9223372036854775808",
        "9223372036854775808",
        "123456789012345678901234567890",
        "-123456789012345678901234567890",
        "true",
        "null",
        R"("\u00e9\ud83d\ude00 \" \\ \/ \b\f\n\r\t café")",
        R"({"a":1,"a":[2,{"b":null}],"":""})",
        "\xEF\xBB\xBF[1]",
        " \t\r\n[ ] ",
        R"({"items":[{"attachments":[{"type":"text","text":")" + longText + R"("}]}]})",
        many,
    };
    for (const auto& text : texts) {
        const auto expected = nlohmann::json::parse(text);
        const auto parsed = parseJson(text);
        // The printed text tells 1 from 1.0, which the == below would let pass, as nlohmann
        // compares numbers of different kinds by value.
        EXPECT_EQ(parsed.dump(), expected.dump()) << text.substr(0, 60);
        // "-0" is the one number whose kind may differ (unsigned for signed); it is the same 0.
        if (text != "-0") {
            EXPECT_EQ(parsed.type(), expected.type()) << text.substr(0, 60);
        }
        EXPECT_EQ(parsed, expected) << text.substr(0, 60);
        // Ordered values are compared as text because that also shows the order of the members.
        EXPECT_EQ(parseOrderedJson(text).dump(), nlohmann::ordered_json::parse(text).dump()) << text.substr(0, 60);
    }
    // A bad escape, a missing comma, a raw tab inside a string, a leading zero, numbers and words
    // cut short, and a UTF-8 sequence without its second byte.
    for (const char* text : {"\"\\x\"", "[\"a\"\t\"b\"]", "\"tab\tinside\"", "[01]", "-", "[1e]", "tru", "\"\xC3\""}) {
        EXPECT_EQ(failure(text), JsonErrorCode::malformed) << text;
    }
}

TEST(JsonParsing, OrderedParsingKeepsMemberOrder) {
    const auto ordered = parseOrderedJson(R"({"zeta":1,"alpha":2,"mid":3})");
    EXPECT_EQ(ordered.dump(), R"({"zeta":1,"alpha":2,"mid":3})");
    // The plain form keeps its members in a sorted map, so alpha comes first whatever the text
    // says.
    EXPECT_EQ(parseJson(R"({"zeta":1,"alpha":2})").dump(), R"({"alpha":2,"zeta":1})");
    // The default nesting limit holds for ordered parsing too: 300 levels are more than 256.
    EXPECT_THROW(parseOrderedJson(nested(300)), JsonError);
}

}  // namespace
}  // namespace tovu::platform
