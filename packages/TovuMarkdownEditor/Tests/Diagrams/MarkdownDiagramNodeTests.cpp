// The diagram bundle in our JavaScript context beside the same bundle in Node, both measuring text
// by one rule: every diagram type must give the same SVG once numbers are rounded to 3 decimals
// (the two engines' floating point formatting and trigonometry may differ in the last digits), so
// what JavaScriptCore runs is Mermaid as its authors run it.
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuPlatform/js/JavaScriptContext.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

namespace tovu {
namespace {

// Node i links to node (i * 7 + 3) % 30. As 7 and 30 share no factor, every node is the target of
// exactly one edge, and no node links to itself. The links close into loops, for example N0 to N3
// to N24 to N21 and back to N0, so the layout has to handle cycles as well as size. N3 is named as
// a target before the line that gives its label.
std::string thirtyNodes() {
    std::string source = "flowchart TD\n";
    for (int i = 0; i < 30; ++i)
        source += "  N" + std::to_string(i) + "[Step " + std::to_string(i) + "] --> N" +
                  std::to_string((i * 7 + 3) % 30) + "\n";
    return source;
}

// A source of every type, the railroad grammars, C4's dynamic view, a 30-node flowchart and a
// syntax error. Use case
// diagrams are left out: Node 20 lacks Object.groupBy, which they need.
const std::vector<std::string>& corpus() {
    // Built once and returned by reference. The order matters, since Node's answers are matched to
    // these sources by index. Exactly one source may fail to draw: the test counts on it, so a
    // second broken one needs that count changed.
    static const std::vector<std::string> sources = {
        "graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  B -->|No| D[End]",
        "sequenceDiagram\n  Alice->>John: Hello John\n  John-->>Alice: Great!",
        "classDiagram\n  Animal <|-- Duck\n  class Duck{\n    +String beakColor\n    +swim()\n  }",
        "stateDiagram-v2\n  [*] --> Still\n  Still --> Moving\n  Moving --> [*]",
        "erDiagram\n  CUSTOMER ||--o{ ORDER : places",
        "journey\n  title My day\n  section Work\n    Make tea: 5: Me",
        "gantt\n  title Plan\n  dateFormat YYYY-MM-DD\n  section S\n  First task :a1, 2014-01-01, 30d",
        "pie title Pets\n  \"Dogs\" : 386\n  \"Cats\" : 85",
        "quadrantChart\n  title Reach\n  x-axis Low --> High\n  y-axis Low --> High\n  Campaign A: [0.3, 0.6]",
        "gitGraph\n  commit\n  branch develop\n  commit\n  checkout main\n  merge develop",
        "timeline\n  title History\n  2002 : LinkedIn",
        "xychart-beta\n  title \"Sales\"\n  x-axis [jan, feb]\n  y-axis \"Revenue\" 0 --> 100\n  bar [50, 60]",
        "block-beta\n  columns 2\n  alpha beta",
        "packet-beta\n  0-15: \"Source Port\"\n  16-31: \"Destination Port\"",
        "kanban\n  Todo\n    [Write documentation]",
        "architecture-beta\n  group api(cloud)[API]\n  service db(database)[Database] in api",
        "treemap-beta\n\"Section\"\n    \"Leaf\": 12",
        "mindmap\n  root((Notes))\n    Ideas\n      Drafts\n    Tasks",
        "C4Context\n  Person(user, \"Reader\", \"Reads notes\")\n  System(app, \"Tovu\", \"Keeps notes\")\n  Rel(user, "
        "app, "
        "\"Uses\")",
        "C4Dynamic\n  ContainerDb(c4, \"Store\", \"SQLite\", \"Notes\")\n  Container(c1, \"Editor\", \"C++\", "
        "\"Edits\")\n  "
        "Rel(c1, c4, \"Writes\")",
        "railroad-ebnf-beta\n  expr = term , { \"+\" , term } ;\n  term = \"a\" | \"b\" ;",
        "railroad-abnf-beta\n  greeting = \"hello\" name ;\n  name = \"world\" ;",
        "railroad-peg-beta\n  Expr <- Term \"+\" Term ;\n  Term <- \"a\" ;",
        thirtyNodes(),
        "graph TD\n  A --> B\n  B --> ]]]",
    };
    return sources;
}

// Numbers rounded to 3 decimals, "-0" as "0", and the random ids git graphs give commits without
// one ("0-e1f6c10") as their number alone.
std::string comparable(const std::string& svg) {
    // "0-e1f6c10" becomes "0-commit". Exactly seven lowercase hex digits must follow the hyphen,
    // so longer or shorter runs stay as they are.
    static const std::regex commitId(R"(\b(\d+)-[0-9a-f]{7}\b)");
    const std::string text = std::regex_replace(svg, commitId, "$1-commit");
    // Only numbers with a decimal point match; integers pass through untouched. The iterator below
    // points into `text` and this regex, so both have to outlive the loop.
    static const std::regex number(R"(-?\d+\.\d+(?:e-?\d+)?)");
    std::string out;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
        out.append(text, last, static_cast<std::size_t>(it->position()) - last);
        // 12.34567 becomes 12.346. -0.0004 rounds to negative zero, which equals 0 and is
        // therefore replaced by plain 0.0 on the next line.
        const double value = std::round(std::stod(it->str()) * 1000) / 1000;
        std::string written = nlohmann::json(value == 0 ? 0.0 : value).dump();
        // The JSON writer gives whole doubles as "12.0". Cutting the ".0" makes 12.0001 from one
        // engine equal to a bare "12" from the other, which the regex never touches.
        if (written.size() > 2 && written.ends_with(".0")) written.resize(written.size() - 2);
        out += written;
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    // The tail after the last number, or the whole text when nothing matched.
    return out + text.substr(last);
}

// Both engines see one fixed "now": a Gantt chart draws a line at today, which moves a pixel every
// hour or two, so two runs seconds apart could straddle a step and differ by a pixel.
constexpr const char* stoppedClock = R"js(
    (() => {
        const Real = Date, now = Real.UTC(2026, 5, 15, 12);
        function Stopped(...parts) {
            if (!new.target) return new Real(now).toString();
            return parts.length ? new Real(...parts) : new Real(now);
        }
        Stopped.prototype = Real.prototype;
        Stopped.UTC = Real.UTC;
        Stopped.parse = Real.parse;
        Stopped.now = () => now;
        globalThis.Date = Stopped;
    })();
)js";

// Node runs first, as a child process that leaves its answers in a file; then the same sources go
// through one JavaScriptContext and are compared one by one. Both sides must keep the same clock,
// measuring rule, width of 600 and timer loop, so a change to one belongs in the other too.
TEST(MarkdownDiagramNode, JavaScriptCoreAndNodeDrawTheSameSVG) {
    testing::TemporaryDirectory folder;
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before Node starts.
        std::ofstream(folder / "clock.js") << stoppedClock;
        std::ofstream(folder / "bundle.js", std::ios::binary) << markdownDiagramBundle();
        std::ofstream(folder / "sources.json") << nlohmann::json(corpus()).dump();
        // The clock is loaded before the bundle, so code reading the date while loading sees the
        // stopped one as well. A source without a result is written as {}, because JSON would turn
        // undefined into null, on which the value() lookups below would throw.
        std::ofstream(folder / "run.mjs") << R"js(
            import fs from 'node:fs';
            import vm from 'node:vm';
            import path from 'node:path';
            const here = path.dirname(new URL(import.meta.url).pathname);
            const context = {__tovuMeasure: (text, size, style) => String(text).length * size * ((style & 1) ? 0.62 : 0.56)};
            vm.createContext(context);
            vm.runInContext(fs.readFileSync(path.join(here, 'clock.js'), 'utf8'), context);
            vm.runInContext(fs.readFileSync(path.join(here, 'bundle.js'), 'utf8'), context);
            const out = [];
            for (const source of JSON.parse(fs.readFileSync(path.join(here, 'sources.json'), 'utf8'))) {
                context.__tovuResult = undefined;
                context.__tovuRender(source, 600);
                for (let round = 0; round < 10000; ++round) {
                    await Promise.resolve();
                    await new Promise((resolve) => setImmediate(resolve));
                    if (context.__tovuResult !== undefined) break;
                    if (!context.__pendingTimers()) break;
                    context.__runTimers();
                }
                out.push(context.__tovuResult === undefined ? {} : context.__tovuResult);
                context.__resetTimers();
            }
            fs.writeFileSync(path.join(here, 'node.json'), JSON.stringify(out));
        )js";
    }
    const auto node = testing::runCommand("node '" + (folder / "run.mjs").string() + "'");
    ASSERT_TRUE(node.succeeded) << node.output;
    std::ifstream answers(folder / "node.json");
    const nlohmann::json fromNode = nlohmann::json::parse(answers);
    // Keeps fromNode[i] in range below, as indexing a const JSON array does no bounds check.
    ASSERT_EQ(fromNode.size(), corpus().size());

    platform::JavaScriptContext js;
    js.defineFunction("__tovuMeasure",
                      [](platform::JavaScriptContext& c, const std::vector<platform::JavaScriptValue>& a) {
                          // JavaScript's String.length counts UTF-16 units, so the text is
                          // measured in them here too. "Start" at size 16 is 5 * 16 * 0.56 = 44.8
                          // wide, or 49.6 when the style's lowest bit is set.
                          const double length = static_cast<double>(platform::toUTF16(a[0].toString()).size());
                          const int style = static_cast<int>(a[2].toNumber());
                          return c.number(length * a[1].toNumber() * ((style & 1) ? 0.62 : 0.56));
                      });
    js.evaluate(stoppedClock);
    js.evaluate(markdownDiagramBundle());
    std::size_t same = 0, drawn = 0;
    for (std::size_t i = 0; i < corpus().size(); ++i) {
        // Without this the loop below would stop at once on the previous source's answer.
        js.setGlobal("__tovuResult", js.undefined());
        js.call(js.global("__tovuRender"), {js.string(corpus()[i]), js.number(600)});
        // The result may arrive only after timers have run. The loop ends when it is there, when
        // no timer is pending, or after 10000 rounds, so timers that keep setting new ones cannot
        // hang the test.
        for (int round = 0; round < 10000 && js.global("__tovuResult").isUndefined(); ++round) {
            if (js.call(js.global("__pendingTimers"), {}).toNumber() == 0) break;
            js.call(js.global("__runTimers"), {});
        }
        const auto answer = js.global("__tovuResult");
        js.call(js.global("__resetTimers"), {});
        const nlohmann::json& expected = fromNode[i];
        const std::string first = corpus()[i].substr(0, corpus()[i].find('\n'));
        if (answer.property("svg").isString()) {
            ++drawn;
            const std::string ours = comparable(answer.property("svg").toString());
            // If only Node failed, "(none)" stands in and the comparison fails with a readable
            // difference instead of an exception.
            const std::string theirs = comparable(expected.value("svg", std::string("(none)")));
            EXPECT_EQ(ours, theirs) << first;
            same += ours == theirs;
        } else {
            // Error messages must match exactly, with no rounding.
            EXPECT_EQ(answer.property("error").toString(), expected.value("error", std::string("(none)"))) << first;
            same += answer.property("error").toString() == expected.value("error", std::string());
        }
    }
    EXPECT_EQ(same, corpus().size());
    // Two engines failing alike would still count as the same, so this count catches a diagram
    // type that draws in neither: 24 of the 25 sources must draw.
    EXPECT_EQ(drawn, corpus().size() - 1) << "all but the syntax error draw";
}

}  // namespace
}  // namespace tovu
