#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What the agent learns about writing diagrams, which notes draw from ```mermaid blocks: the
// overview of the diagram_guide tool (when to offer a diagram, how to write one, the 32 types)
// and the guide of each type (its purpose, keyword, a syntax cheat sheet for twelve common types,
// worked examples).
//
// Contract:
// - Fixed texts; nothing here reads or changes a vault. Any thread.
// - Every example, of a type and of a cheat sheet, is a whole source that the editor's diagram
//   renderer draws exactly as written.
// - The overview names check_diagram only when asked for the form with a checker: an answer
//   names no tool that the one answering does not offer.
namespace AgentDiagramGuide {

struct DiagramType {
    std::string_view identifier;
    std::string_view name;
    std::string_view keyword;  // what a source of the type starts with
    std::string_view description;
    std::vector<std::string_view> examples;  // one to four
};

// The 32 types, by identifier.
const std::vector<DiagramType>& generated();
// Syntax cheat sheets by identifier, for twelve of the types: rule lines ("- " each), an empty
// line and one fenced example. Built once, on first use.
const std::map<std::string_view, std::string>& cheatSheets();
// The example of a cheat sheet, as its fence holds it; empty for a type without a sheet.
std::string_view cheatSheetExample(std::string_view identifier);

// The overview. With `canCheck`, the last step of writing a diagram is checking it with
// check_diagram; without, keeping to the guide's syntax.
std::string overview(bool canCheck);
// The guide of the type the text names (its identifier, or its name or keyword in any letter
// case, white space around ignored), or none.
std::optional<std::string> guide(std::string_view type);

}  // namespace AgentDiagramGuide

}  // namespace tovu
