/*
 * Builds the texts that teach the agent to write Mermaid diagrams, out of fixed fragments kept as
 * string literals. `overview` joins an opening, one of two fourth steps and a list made from the
 * rows of `generated()`; `guide` finds one of those rows by the text it is given and lays out its
 * purpose, keyword, syntax and examples. The syntax part comes from `cheatSheets`, which pairs the
 * rule lines here with the example that `cheatSheetExample` returns for the same identifier. That
 * identifier ties the three tables together, so it must be spelled alike in each.
 */
#include "TovuCore/AgentTools/AgentDiagramGuide.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <utility>

namespace tovu {

namespace {

// Stops after step 3 with one line break, so the fourth step has to be appended directly for the
// numbered list to go on.
constexpr std::string_view overviewOpening =
    "# Diagrams in Tovu\n"
    "\n"
    "Tovu draws a fenced ```mermaid block with Zezu, which supports current Mermaid syntax including the newer "
    "types below. Offer a diagram when a picture explains better than prose: a process or decision, how parts "
    "connect, a timeline or plan, a hierarchy, proportions or numbers. Keep prose for what prose does better.\n"
    "\n"
    "1. Choose the type that fits the content rather than defaulting to a flowchart.\n"
    "2. Call `diagram_guide` with that type for its syntax and examples.\n"
    "3. Draft the diagram. Keep labels short, and prefer a few clear nodes to many.\n";

// Names a tool, so it may go only into a text for an agent that has that tool. It carries the
// number 4 because the opening stops at 3; a step added there means renumbering both variants.
constexpr std::string_view checkingStep =
    "4. Call `check_diagram` with the source. If it does not render, fix the line it names and check again. Only "
    "write a diagram that renders.\n";

// Where no tool can check a diagram, the examples are the check: each renders as written.
constexpr std::string_view keepingStep =
    "4. Write the diagram in the syntax the guide shows, changing its examples rather than inventing new forms: "
    "each example renders as written. Only write a diagram you are sure of.\n";

// The leading line break follows the one that ends either fourth step, which leaves an empty line
// between the numbered list and the heading.
constexpr std::string_view overviewTypesHeading =
    "\n"
    "## Types\n"
    "\n";

// The rule lines of each cheat sheet; its example follows them.
// Long rule lines are written as adjacent literals that join into one; no comma is missing.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& sheetRules() {
    // Allocated once and never freed, so the views and references handed out stay usable even
    // while other static objects are destroyed at exit. Each first member must be an identifier
    // that `cheatSheetExample` answers, or the sheet would end in a fence with no source. The
    // order of the entries does not matter, since `cheatSheets` sorts them into a map, but the
    // order of the lines within an entry is the order the agent reads.
    static const auto& rules = *new std::vector<std::pair<std::string_view, std::vector<std::string_view>>>{
        {"flowchart",
         {
             "Direction after the keyword: `TD` (top down), `LR`, `BT`, `RL`.",
             "Nodes: `A[Box]`, `B(Rounded)`, `C([Stadium])`, `D[(Database)]`, `E((Circle))`, `F{Decision}`, "
             "`G{{Hexagon}}`, `H>Flag]`, `I[/Slanted/]`. Quote labels with punctuation: `A[\"Step 1: plan\"]`.",
             "Edges: `-->` arrow, `---` line, `-.->` dotted, `==>` thick, `--o` circle end, `--x` cross end, `<-->` "
             "both ways. Label one with `A -->|label| B` or `A -- label --> B`. Chain them: `A --> B --> C`; fan out "
             "with `A --> B & C`.",
             "Groups: `subgraph id [Title]` \u2026 `end`, with `direction LR` inside to turn one group.",
             "Styling: `classDef warn fill:#f96,stroke:#333` then `class A,B warn` or `A:::warn`.",
             "Comments start with `%%`. Avoid the word `end` as a bare node name; write `End` or `A[end]`.",
         }},
        {"sequence",
         {
             "`participant A as Alice` or `actor U as User` to name and order lanes.",
             "Messages: `A->>B: text` (solid arrow), `A-->>B: text` (dashed reply), `A-)B: text` (async), `A-xB: "
             "text` (lost).",
             "`activate B` / `deactivate B`, or `A->>+B:` and `B-->>-A:`.",
             "`Note right of A: text`, `Note over A,B: text`.",
             "Blocks: `loop Every minute` \u2026 `end`, `alt Success` \u2026 `else Failure` \u2026 `end`, `opt`, "
             "`par` \u2026 `and` \u2026 `end`, `critical`, `break`.",
             "`autonumber` numbers the messages.",
         }},
        {"class",
         {
             "`class Name { +field type \\n +method() type }`; `+` public, `-` private, `#` protected, `~` package; "
             "`$` static, `*` abstract after a member.",
             "Relations: `A <|-- B` inherits, `A *-- B` composition, `A o-- B` aggregation, `A --> B` association, "
             "`A ..> B` dependency, `A ..|> B` realization. Label with `: text` and give cardinality as `A \"1\" --> "
             "\"*\" B`.",
             "`<<interface>> Name` annotates; `namespace Group { \u2026 }` groups; `note for A \"text\"`.",
         }},
        {"state",
         {
             "`stateDiagram-v2`. `[*]` is the start and end.",
             "`A --> B: event`; `state \"Long name\" as L`; `state Parent { \u2026 }` nests.",
             "`state c <<choice>>`, `<<fork>>`, `<<join>>`; `--` inside a composite splits concurrent regions.",
             "`note right of A: text`.",
         }},
        {"er",
         {
             "`ENTITY { type name PK \"comment\" }`; keys `PK`, `FK`, `UK`.",
             "Relations `A ||--o{ B : label`. Ends: `||` exactly one, `|o` zero or one, `}|` one or more, `}o` zero "
             "or more; `--` identifying, `..` non-identifying.",
         }},
        {"gantt",
         {
             "`dateFormat YYYY-MM-DD`, optional `title`, `axisFormat %b %d`, `excludes weekends`.",
             "`section Name` then tasks `Name :id, start, length` such as `Design :d1, 2026-11-02, 5d`; `after d1` "
             "starts after another; `crit`, `done`, `active`, `milestone` go before the id.",
         }},
        {"mindmap",
         {
             "Indentation is the tree. The first node is the root.",
             "Shapes: `[square]`, `(rounded)`, `((circle))`, `))bang((`, `)cloud(`, `{{hexagon}}`; a plain line is a "
             "default node.",
             "Markdown labels in backticks inside quotes: ``id[\"`**Bold** text`\"]``.",
         }},
        {"timeline",
         {
             "Optional `title`. Each line is `period : event`, more events with ` : event` on the same line or on the "
             "next lines starting with `:`.",
             "`section Name` groups periods.",
         }},
        {"pie",
         {
             "`pie title Name`, then `\"Label\" : value` per slice. `showData` after `pie` prints the values.",
         }},
        {"xychart",
         {
             "`title \"Name\"`, `x-axis [a, b, c]` or `x-axis \"Label\" 0 --> 10`, `y-axis \"Label\" 0 --> 100`.",
             "Series: `bar [1, 2, 3]` and `line [1, 2, 3]`, as many as needed.",
             "`xychart horizontal` turns the chart.",
         }},
        {"git",
         {
             "`commit`, `commit id: \"name\" tag: \"v1\"`, `branch name`, `checkout name`, `merge name`, "
             "`cherry-pick id: \"name\"`.",
             "Start with `gitGraph`, or `gitGraph LR:` / `TB:` to turn it.",
         }},
        {"quadrant",
         {
             "`title`, `x-axis Low --> High`, `y-axis Low --> High`, `quadrant-1 Name` \u2026 `quadrant-4 Name` (1 "
             "is top right, counter-clockwise).",
             "Points `Name: [x, y]` with x and y between 0 and 1.",
         }},
    };
    return rules;
}
// NOLINTEND(bugprone-suspicious-missing-comma)

std::string trimmedLowercased(std::string_view text) {
    // White space other than line breaks.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return platform::lowercased(text);
}

}  // namespace

const std::map<std::string_view, std::string>& AgentDiagramGuide::cheatSheets() {
    // The lambda runs under the initialization of a local static, so threads that arrive together
    // wait for one finished map. Its keys are views of the literals in `sheetRules`, which outlive
    // it.
    static const auto& sheets = *[] {
        auto* made = new std::map<std::string_view, std::string>;
        for (const auto& [identifier, rules] : sheetRules()) {
            std::string sheet;
            for (const auto rule : rules) {
                sheet += "- ";
                sheet += rule;
                sheet += "\n";
            }
            // The last rule already ended its line, so this line break makes the empty line that
            // closes the list. For `pie` the sheet is one "- " line, an empty line and the fenced
            // chart.
            sheet += "\n```mermaid\n";
            sheet += cheatSheetExample(identifier);
            // The examples end without a line break; this one puts the closing fence on a line of
            // its own.
            sheet += "\n```";
            made->emplace(identifier, std::move(sheet));
        }
        return made;
    }();
    return sheets;
}

std::string AgentDiagramGuide::overview(bool canCheck) {
    std::string text(overviewOpening);
    text += canCheck ? checkingStep : keepingStep;
    text += overviewTypesHeading;
    // The line break goes before each entry but the first, so the text ends with the last
    // description and no empty line trails it.
    bool first = true;
    for (const auto& type : generated()) {
        if (!first) text += "\n";
        first = false;
        text += "- `";
        text += type.identifier;
        text += "`: ";
        text += type.description;
    }
    return text;
}

std::optional<std::string> AgentDiagramGuide::guide(std::string_view type) {
    const auto wanted = trimmedLowercased(type);
    for (const auto& row : generated()) {
        // The identifier is compared as it stands, so identifiers in the table have to be lower
        // case; name and keyword are lowercased here. The whole text must match: " Git Graph "
        // becomes "git graph" and meets the name, "gitGraph" meets the keyword, and "gitg" meets
        // nothing. The first matching row wins.
        if (wanted != row.identifier && wanted != platform::lowercased(row.name) &&
            wanted != platform::lowercased(row.keyword)) {
            continue;
        }
        std::vector<std::string> sections;
        sections.push_back("# " + std::string(row.name) + " diagrams");
        sections.emplace_back(row.description);
        sections.push_back("The source starts with `" + std::string(row.keyword) + "`.");
        const auto& sheets = cheatSheets();
        // Looked up by the row's identifier and not by the caller's text, so a request by name or
        // keyword finds the sheet too. Types without one go straight from the keyword sentence to
        // the examples.
        if (const auto sheet = sheets.find(row.identifier); sheet != sheets.end()) {
            sections.push_back("## Syntax\n\n" + sheet->second);
        }
        sections.emplace_back("## Examples\n\nEach renders in Tovu as written.");
        for (const auto example : row.examples) sections.push_back("```mermaid\n" + std::string(example) + "\n```");
        std::string text;
        for (const auto& section : sections) {
            // An empty text marks the first section, which works because that section is the
            // heading and never empty.
            if (!text.empty()) text += "\n\n";
            text += section;
        }
        return text;
    }
    // Reached when no row matched, which includes empty or blank input, as no row has an empty
    // identifier, name or keyword.
    return std::nullopt;
}

}  // namespace tovu
