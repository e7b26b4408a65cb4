// Decoding a model's tool arguments into the tools' records: one table over every record, for the
// shapes models really send wrong.
#include "TovuCore/AgentTools/AgentToolArguments.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovu {
namespace {

using namespace AgentToolArguments;

// Turns a decoding error into an empty optional, and on the way checks the tool name and the exact
// message, so each failing case that goes through here also pins the error text. An exception of
// another type is not caught and fails the test that called.
template <typename Record>
std::optional<Record> decoded(const std::string& arguments, const std::string& name = "tool") {
    try {
        return decode<Record>(AgentToolCall{"call", name, arguments});
    } catch (const AgentToolError& error) {
        // The error must carry the name from the call, which is why the helper takes it as a
        // parameter.
        EXPECT_EQ(error.name(), name);
        // Text too large to read says so, with the limits; every other failure is of shape.
        EXPECT_STREQ(error.what(), error.isTooLarge()
                                       ? ("arguments for " + name +
                                          " are too large: one call carries at most 33554432 bytes, and a file is "
                                          "written with at most 10485760 bytes")
                                             .c_str()
                                       : ("arguments for " + name + " were not the shape that tool expects").c_str());
        return std::nullopt;
    }
}

struct Case {
    const char* what;
    // Each check is a function so that decoding happens in the loop below, where a failure is
    // reported with its description.
    std::function<bool()> holds;
};

TEST(AgentToolArguments, EveryRecordDecodesOnlyItsOwnShape) {
    // The limit in the message is 33554432 bytes, which is 32 times 1024 times 1024, so 33 of
    // those units lie above it. Blanks are used because they are allowed between JSON tokens: the
    // text stays well formed and only its size can be at fault.
    const std::string big(33 * 1024 * 1024, ' ');
    const Case cases[] = {
        {"empty text fails even with no required key", [] { return !decoded<PathArguments>(""); }},
        {"null fails", [] { return !decoded<LimitArguments>("null"); }},
        {"an array fails", [] { return !decoded<FindPlaceArguments>("[]"); }},
        {"{} decodes with every field absent",
         [] {
             // Empty braces decode while empty text does not: the record has no required key, but
             // there still has to be an object.
             const auto place = decoded<FindPlaceArguments>("{}");
             return place && !place->query && !place->near_me;
         }},
        {"a number as text fails", [] { return !decoded<ReadArguments>(R"({"path":"a.md","start_line":"3"})"); }},
        {"3.0 is no integer", [] { return !decoded<ReadArguments>(R"({"path":"a.md","line_count":3.0})"); }},
        {"1e20 is no integer", [] { return !decoded<SearchArguments>(R"({"query":"x","limit":1e20})"); }},
        {"2^63 does not fit", [] { return !decoded<GlobArguments>(R"({"pattern":"*","limit":9223372036854775808})"); }},
        {"-2^63 fits",
         [] {
             // Without the minus sign these digits are one more than INT64_MAX,
             // 9223372036854775807, and fail in the case above; with it they are exactly INT64_MIN
             // and must be kept without rounding.
             const auto glob = decoded<GlobArguments>(R"({"pattern":"*","limit":-9223372036854775808})");
             return glob && glob->limit == INT64_MIN;
         }},
        {"true is no integer", [] { return !decoded<LimitArguments>(R"({"limit":true})"); }},
        {"1 is no flag", [] { return !decoded<TextSearchArguments>(R"({"query":"x","regex":1})"); }},
        {"null optionals are absent, unknown keys skipped",
         [] {
             // A null limit reads as no limit, and the unknown key extra does not fail the call.
             const auto search = decoded<SearchArguments>(R"({"query":"x","limit":null,"extra":1})");
             return search && search->query == "x" && !search->limit;
         }},
        {"a null required key fails", [] { return !decoded<RequiredPathArguments>(R"({"path":null})"); }},
        {"a path as a number fails", [] { return !decoded<DeleteArguments>(R"({"path":7,"expected_revision":"r"})"); }},
        {"camel-case keys are unknown keys",
         [] {
             // Both spellings are sent with different values, so the result 2 shows that
             // start_index was read and the 5 under startIndex was passed over.
             const auto page = decoded<WebPageArguments>(R"({"url":"https://a.b","startIndex":5,"start_index":2})");
             return page && page->startIndex == 2 && !page->maxLength;
         }},
        {"a camel-case required key is missing", [] { return !decoded<ReadArguments>(R"({"Path":"a.md"})"); }},
        {"null revision equals none",
         [] {
             const auto write = decoded<WriteArguments>(R"({"path":"a.md","content":"","expected_revision":null})");
             return write && !write->expected_revision;
         }},
        {"copy and move need a revision",
         [] { return !decoded<FileMoveArguments>(R"({"source":"a","destination":"b"})"); }},
        {"an empty old text decodes",
         [] {
             // Empty text counts as present: the required key is there, so the record decodes.
             return decoded<EditArguments>(R"({"path":"a","old_text":"","new_text":"b","expected_revision":"r"})")
                 .has_value();
         }},
        {"paths must be a list of text",
         [] {
             // Text in place of a list fails, and so does a list with one wrong element. An empty
             // list is a present value, not an absent one, or the last line would have nothing to
             // dereference.
             return !decoded<TextSearchArguments>(R"({"query":"x","paths":"a.md"})") &&
                    !decoded<TextSearchArguments>(R"({"query":"x","paths":["a.md",3]})") &&
                    decoded<TextSearchArguments>(R"({"query":"x","paths":[]})")->paths->empty();
         }},
        {"one change without its type fails the batch",
         [] {
             // The first change is complete, so the second alone brings down the batch; no
             // shortened list comes back.
             return !decoded<ApplyArguments>(R"({"changes":[{"type":"write","path":"a","content":""},{"path":"b"}]})");
         }},
        {"an empty batch decodes", [] { return decoded<ApplyArguments>(R"({"changes":[]})")->changes.empty(); }},
        {"a change that is no object fails", [] { return !decoded<ApplyArguments>(R"({"changes":["edit"]})"); }},
        {"calendar windows are text",
         [] {
             // The date comes through as the text that was sent. The reading record, unlike the
             // listing one, has a required key, so empty braces fail for it.
             const auto list = decoded<CalendarListArguments>(R"({"start":"2026-01-05","limit":10})");
             return list && list->start == "2026-01-05" && !list->end && list->limit == 10 &&
                    !decoded<CalendarReadArguments>("{}");
         }},
        {"text over the JSON size limit fails as too large",
         [&] {
             // Calls decode directly because the helper returns the same empty optional for both
             // kinds of failure, and here the kind is what matters.
             try {
                 (void)decode<PathArguments>(AgentToolCall{"call", "tool", "{\"path\":\"a\"" + big + "}"});
             } catch (const AgentToolError& error) {
                 return error.isTooLarge();
             }
             // Reached when decoding succeeded, which counts as a failed case.
             return false;
         }},
        {"nesting over the depth limit fails",
         [] {
             // The 300 nested lists sit under an unknown key next to a valid path, so the depth
             // limit holds even for values that are otherwise skipped.
             return !decoded<PathArguments>(R"({"path":"a","x":)" + std::string(300, '[') + std::string(300, ']') +
                                            "}");
         }},
        {"invalid UTF-8 fails", [] { return !decoded<RequiredPathArguments>("{\"path\":\"\xff\"}"); }},
    };
    for (const auto& each : cases) EXPECT_TRUE(each.holds()) << each.what;
}

// The helper compares name and message with the name it was given, so calling it with names other
// than its default shows that neither is fixed text.
TEST(AgentToolArguments, TheFailureNamesTheToolAsCalled) {
    EXPECT_FALSE(decoded<SearchArguments>(R"({"query":"x","limit":"5"})", "search"));
    EXPECT_FALSE(decoded<ReadArguments>("{}", "read_file"));
}

}  // namespace
}  // namespace tovu
