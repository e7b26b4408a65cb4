#pragma once

#include "TovuCore/History/HistoryVersion.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// One change the agent made (or is about to make) to a vault file, as the agent journal keeps it:
// what was done, where, when, in which turn, where the prior bytes are kept, how the result is
// recognised on disk and where the change stands.
//
// Contract:
// - Equality compares every stored field.
// - The JSON form writes "destinationPath", "turnID", "priorContentFile", "priorVersion" and
//   "batchID" only when present, and UUIDs as upper-case text. A path that is not UTF-8 is also
//   written exactly, as base64 under "relativePathBytes" or "destinationPathBytes", and read back
//   from there byte for byte ("relativePath" then holds U+FFFD where bytes did not decode). Reading accepts a missing
//   "state" (then "isUndone": true gives undone, anything else committed) and lower-case UUIDs, ignores unknown keys,
//   and throws nlohmann::json::exception for a missing required key, a value of the wrong type or an unknown operation
//   or state text.
struct AgentAction {
    // The first five change a file's content. `delete_` is the operation "delete".
    enum class Operation { create, append, rewrite, edit, write, createDirectory, copy, move, delete_ };
    enum class State { prepared, committed, aborted, undone };

    platform::Uuid id;
    Operation operation = Operation::create;
    std::string relativePath;
    std::optional<std::string> destinationPath;
    Date performedAt;
    std::optional<platform::Uuid> turnID;
    // File name (in the journal's content folder) of the snapshot holding the prior bytes.
    std::optional<std::string> priorContentFile;
    // The note-history version holding the prior text. At most one of the two is set.
    std::optional<HistoryVersionRef> priorVersion;
    // The revision of the result (content changes, copy, move, delete) or "directory".
    std::string resultingContent;
    State state = State::prepared;
    // Set while the action belongs to a batch that has not finished; recovery undoes such actions.
    std::optional<platform::Uuid> batchID;
    // A deleted note that was a favorite: its undo marks it again.
    bool wasFavorite = false;

    bool isUndone() const { return state == State::undone; }
    // Whether it changes a file's content (create, append, rewrite, edit, write).
    bool changesContent() const;

    friend bool operator==(const AgentAction&, const AgentAction&) = default;
};

std::string_view rawValue(AgentAction::Operation operation);
std::string_view rawValue(AgentAction::State state);
std::optional<AgentAction::Operation> agentOperation(std::string_view rawValue);
std::optional<AgentAction::State> agentActionState(std::string_view rawValue);

void to_json(nlohmann::json& json, const AgentAction& action);
void from_json(const nlohmann::json& json, AgentAction& action);

}  // namespace tovu
