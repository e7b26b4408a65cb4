#pragma once

#include "TovuCore/AgentModel/AgentToolCall.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// The names a model may call: the 27 tools of the table, in its order, then two older names that
// are still accepted but never offered ("search" runs search_notes, "read_note" reads a note by
// reference).
enum class AgentToolName {
    searchNotes,
    listDirectory,
    fileInfo,
    globFiles,
    searchText,
    readFile,
    readAttachment,
    listRecentNotes,
    listVersions,
    readVersion,
    restoreVersion,
    enrichRichLink,
    diagramGuide,
    checkDiagram,
    findPlace,
    listCalendarEvents,
    readCalendarEvent,
    readWebPage,
    createNote,
    appendToNote,
    editFile,
    writeFile,
    createDirectory,
    copyFile,
    moveFile,
    deleteFile,
    applyFileChanges,
    legacySearch,
    legacyReadNote,
};

// The wire name of a tool.
std::string_view rawValue(AgentToolName name);
// The tool whose wire name is exactly `raw` (letter case and blanks counting), or none.
std::optional<AgentToolName> agentToolName(std::string_view raw);

// The tool table offered to models with every model call.
//
// Contract:
// - 27 definitions, one per advertised name in AgentToolName order; neither legacy name is among
//   them. Built once on first use and shared: every call returns the same vector.
// - `parameters` is a compact JSON schema: "type" "object", "properties", then "required" only
//   when a property is required; each property has "type", then "items" or "enum", then its
//   "description" when it has one. Nothing else (no defaults, bounds or extra-property rules):
//   defaults and bounds are stated in the descriptions and applied by the tools.
// - Depends on nothing of the vault or the settings; reads no file and never throws.
const std::vector<AgentToolDefinition>& agentToolDefinitions();

}  // namespace tovu
