/*
 * Drives an EditorPerformanceTrace, first through an editor's keys, edits and draws, then by
 * direct calls, and compares the log it writes with the exact text expected. The trace appends to
 * a marker file, which lines() reads back and reduces to name, phase, letter and details. Because
 * the whole text is compared, the order of the lines counts as much as their content. The file is
 * read while the trace is still alive, so its lines must have been written out by then.
 */
#include "EditorHarness.h"

#include "TovuMarkdownEditor/TextView/EditorPerformanceTrace.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace tovu {
namespace {

// The marker's lines with ids renamed a, b, c… in order of first use.
std::string lines(const std::filesystem::path& marker) {
    std::istringstream in(::tovu::testing::readFile(marker));
    std::map<std::string, char> names;
    std::string out;
    static const std::regex interval(R"(app\.tovu\.mac EditorPerformance (\w+) (begin|end) (\d+): (.*))");
    static const std::regex event(R"(app\.tovu\.mac EditorPerformance (\w+): (.*))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, interval)) {
            // names.size() is read before the insertion, so the first id becomes 'a' and the
            // second 'b'. emplace leaves a known id's letter alone, which is how an end gets the
            // letter of its begin.
            auto [it, added] = names.emplace(m[3], static_cast<char>('a' + names.size()));
            // Interval names lose their first seven characters here, and substr throws on a name
            // shorter than that; event names below stay whole.
            out += m[1].str().substr(7) + " " + m[2].str() + " " + it->second + " " + m[4].str() + "\n";
        } else if (std::regex_match(line, m, event)) {
            out += m[1].str() + " " + m[2].str() + "\n";
        } else {
            // A line of neither form is kept and marked, so it fails the comparison instead of
            // vanishing.
            out += "? " + line + "\n";
        }
    }
    return out;
}

TEST(EditorPerformanceTrace, KeysChangesDrawsAndStylingPairTheIntervals) {
    ::tovu::testing::TemporaryDirectory dir;
    const auto marker = dir.path() / "trace_marker";
    ::tovu::testing::writeFile(marker, "");
    testing::Editor e(u"ab");
    e.view->setPerformanceTrace(std::make_unique<EditorPerformanceTrace>(marker));
    EditorPerformanceTrace& trace = e.view->performanceTrace();

    e.host.dispatchKey(testing::key(ui::Key::left));  // changes nothing
    // For a key the logged length is the text before its change: 2 for x, 3 for y.
    e.type(u"x");
    e.type(u"y");
    trace.didDraw();                // both first draws end; no styling yet
    // Here the length already counts the insertion: 4 + 6 = 10.
    e.view->insertText(u"pasted");  // no key: a synthetic sample
    e.queue.runDue();               // the one restyle of the three changes completes
    trace.didDraw();
    trace.didDraw();  // nothing waits

    EXPECT_EQ(lines(marker),
              "FirstDraw begin a length=2\n"
              "StyledDraw begin a length=2\n"
              "FirstDraw end a changed=false\n"
              "StyledDraw end a changed=false\n"
              "FirstDraw begin b length=2\n"
              "StyledDraw begin b length=2\n"
              "FirstDraw begin c length=3\n"
              "StyledDraw begin c length=3\n"
              "FirstDraw end b changed=true\n"
              "FirstDraw end c changed=true\n"
              "FirstDraw begin d length=10 synthetic=true\n"
              "StyledDraw begin d length=10 synthetic=true\n"
              "StylingCompleted invalidated=10\n"
              "FirstDraw end d changed=true\n"
              "StyledDraw end b changed=true\n"
              "StyledDraw end c changed=true\n"
              "StyledDraw end d changed=true\n")
        << "the changes of one turn are styled once, on the next turn, and every sample waiting ends at the "
           "first draw after that";
}

TEST(EditorPerformanceTrace, AnInputBegunWhileAnotherIsProvisionalEndsTheOlderOne) {
    ::tovu::testing::TemporaryDirectory dir;
    const auto marker = dir.path() / "trace_marker";
    ::tovu::testing::writeFile(marker, "");
    EditorPerformanceTrace trace(marker);
    trace.inputBegan(5);
    // This call closes both intervals of the first input as unchanged before it opens its own,
    // which stay open because nothing draws.
    trace.inputBegan(5);
    trace.stylingFinished(100);  // nothing waits: no event
    EXPECT_FALSE(trace.stylingCompleted());
    EXPECT_EQ(lines(marker),
              "FirstDraw begin a length=5\nStyledDraw begin a length=5\nFirstDraw end a changed=false\n"
              "StyledDraw end a changed=false\nFirstDraw begin b length=5\nStyledDraw begin b length=5\n");
}

}  // namespace
}  // namespace tovu
