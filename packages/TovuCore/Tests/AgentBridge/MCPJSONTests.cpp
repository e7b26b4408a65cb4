/*
 * Checks the JSON value class in both directions: text read by parse(), and values written by
 * jsonText(), encoded() and encodedLine(). Several tests feed the written text back to parse(), so
 * reader and writer are held to each other. The writers are compared as well, since encodedLine()
 * has to give what encoded() gives plus one newline. The last test draws random trees from a fixed
 * seed and lets Python's json module judge the written form, so it needs a python3 command.
 */
#include "TovuCore/AgentBridge/MCPJSON.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace tovu {
namespace {

using Kind = MCPJSON::Kind;

TEST(MCPJSONTest, ParsesEachCaseAndRefusesWhatIsNotOneValue) {
    struct Case {
        const char* text;
        std::optional<MCPJSON> expected;
    };
    const Case cases[] = {
        {"true", MCPJSON(true)},
        {"1", MCPJSON(1.0)},
        {"\"1\"", MCPJSON("1")},
        {"null", MCPJSON()},
        {" [1, \"a\", false] \n", MCPJSON(MCPJSON::Array{1.0, "a", false})},
        {"{\"a\":{\"b\":[]}}", MCPJSON(MCPJSON::Object{{"a", MCPJSON::Object{{"b", MCPJSON::Array{}}}}})},
        {"-0.5e1", MCPJSON(-5.0)},
        {"", std::nullopt},
        {"{", std::nullopt},
        {"[1,]", std::nullopt},
        {"1 2", std::nullopt},
        {"{\"a\":1}x", std::nullopt},
        {"NaN", std::nullopt},
        {"\"\xff\"", std::nullopt},  // a string that is not UTF-8 is not JSON
        {"// comment\n1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<MCPJSON> parsed = MCPJSON::parse(c.text);
        // Must stop the test on a mismatch: if a refused text were parsed after all, the code
        // below would dereference an empty expected value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected);
            // Checked besides equality, so that values of different kinds that happened to compare
            // equal, such as true and 1, would still fail.
            EXPECT_EQ(parsed->kind(), c.expected->kind());
        }
    }
}

TEST(MCPJSONTest, EncodesNumbersAsIntegersOnlyWhenWholeAndBelowOneE15) {
    struct Case {
        double value;
        const char* text;  // null: any floating-point form that reads back to the value
    };
    // The bound is exclusive on both sides of zero: 999999999999999 is written as plain digits,
    // while 1e15 has to carry a point or an exponent.
    const Case cases[] = {
        {1, "1"},
        {-0.0, "0"},
        {-7, "-7"},
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {1.5, "1.5"},
        {1e15, nullptr},
        {-1e15, nullptr},
        {1e15 + 2, nullptr},
        {0.1, "0.1"},
        {1e300, nullptr},
        {5e-324, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = MCPJSON(c.value).jsonText();
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            // Without a point or an exponent the text would be an integer literal, and parse()
            // would then give the number an exactInteger() too.
            EXPECT_NE(text.find_first_of(".eE"), std::string::npos) << text;
        }
        std::optional<MCPJSON> back = MCPJSON::parse(text);
        ASSERT_TRUE(back);
        // Compared without tolerance, because the digits written have to lead back to the very
        // same double, down to 5e-324. For -0.0 this passes with either sign, since the two zeros
        // compare equal; the signbit check below tells them apart.
        EXPECT_EQ(*back->number(), c.value);
        EXPECT_FALSE(std::signbit(*back->number()) && c.value == 0) << "-0 is written as 0";
    }
}

TEST(MCPJSONTest, ValuesThatCannotBeEncodedGiveAnEmptyObject) {
    // JSON has no form for NaN or the infinities. One such number two levels down spoils the whole
    // value: jsonText() falls back to "{}", while encoded() and encodedLine() return nothing, so
    // only those two let a caller tell failure from a real empty object.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        MCPJSON nested(MCPJSON::Object{{"a", MCPJSON::Array{1.0, bad}}});
        EXPECT_EQ(nested.jsonText(), "{}");
        EXPECT_FALSE(nested.encoded());
        EXPECT_FALSE(MCPJSON::encodedLine(nested));
    }
    // Equality follows the rules for doubles: NaN differs even from itself, and the two zeros are
    // equal.
    EXPECT_FALSE(MCPJSON(std::nan("")) == MCPJSON(std::nan("")));
    EXPECT_EQ(MCPJSON(0.0), MCPJSON(-0.0));
}

TEST(MCPJSONTest, TextSortsKeysKeepsSlashesAndReplacesBrokenUTF8) {
    MCPJSON value(MCPJSON::Object{{"b", "x/y"}, {"a", MCPJSON::Object{{"z", 1}, {"é", 2}, {"A", 3}}}});
    // Keys are sorted by their bytes, whatever the order of insertion: "A" is 0x41, "z" is 0x7A
    // and "é" starts with 0xC3, so the capital comes first and the accented letter last.
    EXPECT_EQ(value.jsonText(), "{\"a\":{\"A\":3,\"z\":1,\"é\":2},\"b\":\"x/y\"}");
    EXPECT_EQ(MCPJSON("q\"\\\n\x01").jsonText(), "\"q\\\"\\\\\\n\\u0001\"");
    EXPECT_EQ(MCPJSON(7).jsonText(), "7");

    // A Latin-1 file name in a text and in a key still goes out, as U+FFFD.
    MCPJSON latin(MCPJSON::Object{{"caf\xe9", "na\xefve.md"}});
    // 0xE9 and 0xEF each open a three-byte sequence, but no continuation byte follows. Each is
    // therefore replaced alone by EF BF BD, and the letters after it stay.
    std::optional<std::string> text = latin.encoded();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\"caf\xEF\xBF\xBD\":\"na\xEF\xBF\xBDve.md\"}");
    EXPECT_TRUE(MCPJSON::parse(*text));
    EXPECT_EQ(MCPJSON::encodedLine(latin), *text + "\n");

    // The line writer copies valid runs itself and leaves broken text to the same replacement:
    // every edge of UTF-8's shortest forms, escapes, and numbers of every written form.
    const std::string texts[] = {
        "plain",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\x80",
        "\xBF\x80",
        "\xE2\x82",
        "a\xE2\x82",
        "\xF0\x9F\x98",
        "\xFF\xFE",
        "\b\f\r\x7f",
        "\x1b[0m\\\"/",
        "",
    };
    // Each piece serves as a key, as a whole text and between two letters, so a cut sequence is
    // met both at the end of a string and before an ordinary byte. The expected line comes from
    // encoded(), so this loop proves that the two writers agree, not which bytes are right.
    for (const std::string& piece : texts) {
        SCOPED_TRACE(::testing::PrintToString(piece));
        MCPJSON value(MCPJSON::Object{{piece, MCPJSON::Array{piece, "x" + piece + "y"}}});
        EXPECT_EQ(MCPJSON::encodedLine(value), *value.encoded() + "\n");
    }
    MCPJSON numbers(MCPJSON::Array{0.1, 1e-7, 1e300, -0.0, 1e15, 999999999999999.0, -2.5, 1.0 / 3.0,
                                   std::int64_t(9007199254740993), *MCPJSON::parse("12345678901234567890")});
    // 12345678901234567890 is beyond 64 signed bits and so is held as a double, while
    // 9007199254740993 comes in as an integer. Both writers have to treat the two alike.
    EXPECT_EQ(MCPJSON::encodedLine(numbers), *numbers.encoded() + "\n");
}

TEST(MCPJSONTest, MemberLookupIsOnlyForObjectsThatHaveTheKey) {
    MCPJSON object(MCPJSON::Object{{"id", 3}, {"name", "n"}});
    EXPECT_EQ(object["id"], MCPJSON(3));
    EXPECT_EQ(object["name"]->string(), "n");
    EXPECT_FALSE(object["missing"]);
    // Asking a member for the wrong kind gives nothing; the text "n" is not converted.
    EXPECT_FALSE(object["name"]->number());
    // An array holding "id" and the text "id" both contain the key's characters, yet neither has a
    // member of that name.
    for (const MCPJSON& other : {MCPJSON(MCPJSON::Array{"id"}), MCPJSON("id"), MCPJSON(MCPJSON::Object{}), MCPJSON()}) {
        EXPECT_FALSE(other["id"]);
        EXPECT_EQ(other.isObject(), other.kind() == Kind::object);
    }
    EXPECT_TRUE(object.isObject());
}

// An integer literal that fits 64 signed bits keeps its exact value beside the double, so it is
// written back digit for digit even past 2^53. Equality ignores the exact value: 9007199254740993
// and 9007199254740992 round to the same double, so the last check finds them equal.
TEST(MCPJSONTest, IntegerLiteralsKeepTheirExactDigits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> exact;
        const char* encoded;
    };
    const Case cases[] = {
        {"9007199254740993", 9007199254740993, "9007199254740993"},  // 2^53 + 1: no double holds it
        {"-9223372036854775808", INT64_MIN, "-9223372036854775808"},
        {"9223372036854775807", INT64_MAX, "9223372036854775807"},
        {"1000000000000000", 1000000000000000, "1000000000000000"},
        {"1", 1, "1"},
        {"1.0", std::nullopt, "1"},
        {"1e15", std::nullopt, nullptr},
        {"18446744073709551615", std::nullopt, nullptr},  // beyond 64 signed bits: a double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<MCPJSON> parsed = MCPJSON::parse(c.text);
        ASSERT_TRUE(parsed);
        // The spelling decides, not the size: "1000000000000000" has an exact integer, while
        // "1e15", the same number, has none.
        EXPECT_EQ(parsed->exactInteger(), c.exact);
        if (c.encoded != nullptr) {
            EXPECT_EQ(parsed->jsonText(), c.encoded);
        } else {
            EXPECT_EQ(*MCPJSON::parse(parsed->jsonText())->number(), *parsed->number());
        }
    }
    // Equality stays that of the doubles.
    EXPECT_EQ(*MCPJSON::parse("9007199254740993"), *MCPJSON::parse("9007199254740992"));
}

// Wraps the number 1 in the given brackets: nested(2, "[", "]") gives "[[1]]". The result has no
// spaces and one key per object, so it is already in the writer's form and can be compared with
// jsonText() directly.
std::string nested(std::size_t depth, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(MCPJSONTest, NestingIsRefusedBeyond512WithoutOverflowing) {
    struct Case {
        std::size_t depth;
        bool parses;
    };
    // 512 levels is the last depth accepted. The case of a million is there because a parser that
    // recursed without a limit would run out of stack and end the whole test program instead of
    // failing one check.
    for (Case c : {Case{511, true}, Case{512, true}, Case{513, false}, Case{1'000'000, false}}) {
        SCOPED_TRACE(c.depth);
        std::optional<MCPJSON> arrays = MCPJSON::parse(nested(c.depth, "[", "]"));
        std::optional<MCPJSON> objects = MCPJSON::parse(nested(c.depth, "{\"k\":", "}"));
        EXPECT_EQ(arrays.has_value(), c.parses);
        EXPECT_EQ(objects.has_value(), c.parses);
        if (arrays) {
            EXPECT_EQ(arrays->jsonText(), nested(c.depth, "[", "]"));
            EXPECT_EQ(objects->jsonText(), nested(c.depth, "{\"k\":", "}"));
        }
    }
    // An unclosed flood is refused as well.
    EXPECT_FALSE(MCPJSON::parse(std::string(1'000'000, '[')));
}

// Random trees of whole numbers, texts (with escapes and non-ASCII), booleans, null, arrays and
// objects.
class RandomValues {
public:
    // The engine's output for a given seed is fixed by the standard, so a failure can be repeated
    // by running the same build again.
    explicit RandomValues(unsigned seed) : random_(seed) {}

    MCPJSON make(int depth = 0) {
        // Picks 0 to 3 are leaves, 4 and 5 are containers. From depth 5 on only leaves can be
        // drawn, so the recursion ends with at most five containers inside each other, far below
        // the parser's limit.
        int pick = int(random_() % (depth > 4 ? 4 : 6));
        switch (pick) {
            case 0:
                return MCPJSON(random_() % 2 == 0);
            case 1:
                return MCPJSON();
            case 2:
                return MCPJSON(wholeNumber());
            case 3:
                return MCPJSON(text());
            case 4: {
                MCPJSON::Array elements;
                for (std::size_t n = random_() % 5; n > 0; --n) {
                    elements.push_back(make(depth + 1));
                }
                return MCPJSON(std::move(elements));
            }
            default: {
                MCPJSON::Object members;
                for (std::size_t n = random_() % 5; n > 0; --n) {
                    // text() can repeat a key, even the empty one; the later value then replaces
                    // the earlier, so an object may end up with fewer than n members. The two
                    // arguments may be evaluated in either order, so another compiler may build
                    // other trees from the same seed.
                    members.insert_or_assign(text(), make(depth + 1));
                }
                return MCPJSON(std::move(members));
            }
        }
    }

private:
    // Below 1e15, where every whole number is written as an integer, as Python writes its ints.
    double wholeNumber() {
        switch (random_() % 3) {
            case 0:
                return double(int(random_() % 2001) - 1000);
            case 1:
                // The remainder runs from 0 to 1999999999999998, so the result covers
                // -999999999999999 to 999999999999999. It is made signed before the subtraction,
                // since an unsigned difference would wrap instead of going negative.
                return double(std::int64_t(random_() % 1'999'999'999'999'999) - 999'999'999'999'999);
            default:
                return double(std::int64_t(random_() % 1'000'000'000'000'000));
        }
    }

    std::string text() {
        // Every piece is complete UTF-8, so any sequence of them is valid too. Half a character
        // here would be written as U+FFFD, and the value read back would no longer equal the
        // original.
        static const char* const pieces[] = {"a",
                                             "Z",
                                             "/",
                                             "\"",
                                             "\\",
                                             "\n",
                                             "\t",
                                             "\x01",
                                             "\x1f",
                                             "\x7f",
                                             " ",
                                             "é",
                                             "日本",
                                             "\xF0\x9F\x98\x80",
                                             "\xE2\x80\xA8",
                                             "0"};
        std::string out;
        for (std::size_t n = random_() % 6; n > 0; --n) {
            out += pieces[random_() % std::size(pieces)];
        }
        return out;
    }

    std::mt19937_64 random_;
};

TEST(MCPJSONTest, RandomValuesRoundTripAndMatchPythonsSortedCompactForm) {
    testing::TemporaryDirectory folder;
    std::ofstream lines(folder / "values.jsonl", std::ios::binary);
    RandomValues values(20261227);
    for (int i = 0; i < 100'000; ++i) {
        MCPJSON value = values.make();
        std::string text = value.jsonText();
        std::optional<MCPJSON> back = MCPJSON::parse(text);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(*back, value) << text;
        ASSERT_EQ(back->jsonText(), text);
        // Written straight from the value, the line is the same.
        ASSERT_EQ(MCPJSON::encodedLine(*back), text + "\n");
        // A newline inside a text is written as an escape, so each value fills exactly one line,
        // which the script's loop relies on.
        lines << text << '\n';
    }
    // Closed before Python starts, because lines still in the stream's buffer would be missing
    // from the file it reads.
    lines.close();

    // Each line is decoded and encoded again with sorted keys and no spaces, and must come out
    // unchanged. Python sorts by code point, which is the same order as that of UTF-8 bytes. The
    // script ends normally even when lines differ, so the printed count is what decides the test;
    // up to three differing lines are printed to help find the cause.
    const std::string script =
        "import json,sys\n"
        "bad=0\n"
        "for n,line in enumerate(open(sys.argv[1],encoding='utf-8')):\n"
        "    line=line.rstrip('\\n')\n"
        "    again=json.dumps(json.loads(line),sort_keys=True,separators=(',',':'),ensure_ascii=False)\n"
        "    if again!=line:\n"
        "        bad+=1\n"
        "        if bad<4: print(n, line, again)\n"
        "print('differ', bad)\n";
    testing::writeFile(folder / "check.py", script);
    testing::CommandOutput out = testing::runCommand("python3 '" + (folder / "check.py").string() + "' '" +
                                                     (folder / "values.jsonl").string() + "'");
    ASSERT_TRUE(out.succeeded) << out.output;
    EXPECT_EQ(out.output, "differ 0\n");
}

}  // namespace
}  // namespace tovu
