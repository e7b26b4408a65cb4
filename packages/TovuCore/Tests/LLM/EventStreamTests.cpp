/*
 * Checks the parsing of server-sent events in its two stages: a LineSplitter turns pieces of bytes
 * into lines, and a Decoder turns lines into events. The tests feed the same body with different
 * line ends and cuts, since neither may change the events that come out. Input goes through feed,
 * and finish must follow the last piece to hand on a line that has no end.
 */
#include "TovuCore/LLM/EventStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

using namespace std::string_literals;

// Holds its own copies of an event's fields, so results can be collected and compared as plain
// values.
struct Seen {
    std::string type;
    std::string data;
    std::string id;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets the test framework print readable events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.type << ", \"" << seen.data << "\", " << seen.id << "}";
}

// The events of a body handed over in pieces of `piece` bytes (0: whole).
std::vector<Seen> eventsOf(const std::string& body, std::size_t piece) {
    EventStream::LineSplitter lines;
    EventStream::Decoder decoder;
    std::vector<Seen> events;
    const auto line = [&](std::string_view text) {
        if (auto event = decoder.consume(text)) events.push_back({event->type, event->data, event->lastEventID});
    };
    // A step of 0 would never advance the loop. One more than the size also gives a usable step
    // for an empty body.
    if (piece == 0) piece = body.size() + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) lines.feed(std::string_view(body).substr(at, piece), line);
    lines.finish(line);
    return events;
}

// Appends character by character, so a NUL inside the body is carried over like any other.
std::string withLineEnds(const std::string& body, const std::string& end) {
    std::string result;
    for (const char c : body) result += c == '\n' ? end : std::string(1, c);
    return result;
}

// The format's own examples, then what a Responses stream may make of it; each with every kind
// of line end, handed over whole, a byte at a time and in pieces of three.
TEST(EventStream, theFormatsExamplesWithEveryLineEndAndAnySplit) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<Seen> events;
    };
    // An event needs a closing blank line, so the "third event" and the last "data:" yield
    // nothing. Two empty data lines join into a single line break. A bare "id" resets the id to
    // empty, while one holding NUL leaves the earlier 5 in force. That body needs the s suffix, as
    // a plain literal would be cut at the NUL.
    const std::vector<Case> cases{
        {"three data lines make one event", "data: YHOO\ndata: +2\ndata: 10\n\n", {{"message", "YHOO\n+2\n10", ""}}},
        {"comments, ids, and an event the stream ends in",
         ": test stream\n\ndata: first event\nid: 1\n\ndata:second event\nid\n\ndata:  third event\n",
         {{"message", "first event", "1"}, {"message", "second event", ""}}},
        {"data fields without a colon", "data\n\ndata\ndata\n\ndata:", {{"message", "", ""}, {"message", "\n", ""}}},
        {"one space after the colon is dropped",
         "data:test\n\ndata: test\n\n",
         {{"message", "test", ""}, {"message", "test", ""}}},
        {"event names, unknown fields, retry, and no event without data",
         "\xEF\xBB\xBF"
         "event: response.created\nretry: 10\nfoo: bar\ndata: {}\n\nevent: ping\n\n\n\ndata: x\n\n",
         {{"response.created", "{}", ""}, {"message", "x", ""}}},
        {"an id holding NUL is ignored",
         "id: 5\ndata: a\n\nid: 6\0x\ndata: b\n\n"s,
         {{"message", "a", "5"}, {"message", "b", "5"}}},
    };
    for (const auto& c : cases) {
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            const auto body = withLineEnds(c.body, end);
            for (const std::size_t piece : {0, 1, 3}) {
                EXPECT_EQ(eventsOf(body, piece), c.events) << c.name << ", line end " << end.size() << "/"
                                                           << static_cast<int>(end[0]) << ", pieces of " << piece;
            }
        }
    }
}

TEST(EventStream, mixedLineEndsAndACarriageReturnAtAPiecesEnd) {
    EventStream::LineSplitter lines;
    std::vector<std::string> seen;
    const auto line = [&](std::string_view text) { seen.emplace_back(text); };
    lines.feed("a\r", line);
    EXPECT_EQ(seen, std::vector<std::string>{"a"}) << "a line ended by CR is handed on at once";
    // The first line feed completes the CR from the piece before and adds no empty line. Then "b"
    // ends at CR, the CR LF after it is an empty line, "c" ends at LF, the next CR is another
    // empty line, and "d" stays pending as the one byte counted below.
    lines.feed("\nb\r\r\nc\n\rd", line);
    EXPECT_EQ(lines.pendingBytes(), 1U);
    lines.finish(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "", "c", "", "d"}));
}

}  // namespace
}  // namespace tovu
