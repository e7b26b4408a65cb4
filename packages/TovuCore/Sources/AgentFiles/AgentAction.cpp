/*
 * Converts journal actions to JSON and back, checking each known field that it reads. Two tables
 * pair the enum values with their stored texts and serve both directions. The small readers turn a
 * missing or mistyped value into a JSON exception, and putPath() and exactPath() together carry
 * paths that are not UTF-8. from_json() fills a separate action and assigns it last, so a throw
 * leaves the caller's action as it was.
 */
#include "TovuCore/AgentFiles/AgentAction.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace tovu {
namespace {

// These texts are what stored actions contain, so changing one makes older entries fail as an
// unknown operation. A new operation needs a row here: without it rawValue() falls back to
// "create", and the action would be read back as the wrong operation.
constexpr std::array<std::pair<AgentAction::Operation, std::string_view>, 9> operationNames{{
    {AgentAction::Operation::create, "create"},
    {AgentAction::Operation::append, "append"},
    {AgentAction::Operation::rewrite, "rewrite"},
    {AgentAction::Operation::edit, "edit"},
    {AgentAction::Operation::write, "write"},
    {AgentAction::Operation::createDirectory, "createDirectory"},
    {AgentAction::Operation::copy, "copy"},
    {AgentAction::Operation::move, "move"},
    {AgentAction::Operation::delete_, "delete"},
}};

// The same rule holds as for the operations; a state without a row would be written as "prepared".
constexpr std::array<std::pair<AgentAction::State, std::string_view>, 4> stateNames{{
    {AgentAction::State::prepared, "prepared"},
    {AgentAction::State::committed, "committed"},
    {AgentAction::State::aborted, "aborted"},
    {AgentAction::State::undone, "undone"},
}};

// Callers rely on this not returning: they use the checked value straight after. 302 is the
// library's own number for a value of the wrong type, and 403 below its number for a missing key.
[[noreturn]] void fail(const nlohmann::json& json, const std::string& what) {
    throw nlohmann::json::type_error::create(302, what, &json);
}

// The reference points into `json`, which must outlive it. A key holding null counts as present
// here and is rejected by the caller's type test.
const nlohmann::json& required(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end()) throw nlohmann::json::out_of_range::create(403, std::string("missing key ") + key, &json);
    return *found;
}

std::string requiredText(const nlohmann::json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_string()) fail(value, std::string(key) + " must be text");
    return value.get<std::string>();
}

// A missing key and null both mean "no value", while any other type than text throws instead of
// being passed over.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) fail(*found, std::string(key) + " must be text");
    return found->get<std::string>();
}

std::optional<platform::Uuid> optionalUuid(const nlohmann::json& json, const char* key) {
    const auto text = optionalText(json, key);
    if (!text) return std::nullopt;
    const auto parsed = platform::Uuid::parse(*text);
    // Text that does not parse is an error, not an absent id, so a damaged turn or batch id cannot
    // quietly detach an action from its group.
    if (!parsed) fail(json, std::string(key) + " must be a UUID");
    return parsed;
}

// A vault synced from another system can hold names that are not UTF-8, which JSON text cannot
// carry. Such a path is written as text with U+FFFD in place of what does not decode, for anyone
// reading the file, and exactly as base64 of its bytes under "<key>Bytes", which is what is read.
void putPath(nlohmann::json& json, const std::string& key, const std::string& path) {
    // The library's dump() throws by default on text that is not UTF-8, so such bytes must not go
    // under the plain key. A name of the bytes "caf", 0xE9, ".md" is stored as "caf", U+FFFD,
    // ".md", with the base64 of all seven bytes beside it.
    if (platform::isWellFormedUTF8(path)) {
        json[key] = path;
        return;
    }
    json[key] = platform::toUTF8(platform::toUTF16(path));
    json[key + "Bytes"] = platform::base64Encode(path);
}

// No value is the ordinary case: putPath() adds the second key only for a path that is not UTF-8,
// and the caller then keeps the plain text.
std::optional<std::string> exactPath(const nlohmann::json& json, const std::string& key) {
    const auto found = json.find(key + "Bytes");
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) fail(*found, key + "Bytes must be text");
    const auto bytes = platform::base64Decode(found->get<std::string>());
    if (!bytes) fail(*found, key + "Bytes must be base64");
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

bool AgentAction::changesContent() const {
    switch (operation) {
        case Operation::create:
        case Operation::append:
        case Operation::rewrite:
        case Operation::edit:
        case Operation::write:
            return true;
        // Creating a directory, copying, moving and deleting come here. A new operation that
        // changes content has to be added above, or it is silently reported as not doing so.
        default:
            return false;
    }
}

std::string_view rawValue(AgentAction::Operation operation) {
    for (const auto& [value, name] : operationNames) {
        if (value == operation) return name;
    }
    return "create";
}

std::string_view rawValue(AgentAction::State state) {
    for (const auto& [value, name] : stateNames) {
        if (value == state) return name;
    }
    return "prepared";
}

// The comparison is exact, letter case included. Unknown text gives no value, which from_json()
// turns into an exception.
std::optional<AgentAction::Operation> agentOperation(std::string_view text) {
    for (const auto& [value, name] : operationNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<AgentAction::State> agentActionState(std::string_view text) {
    for (const auto& [value, name] : stateNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const AgentAction& action) {
    // Starting from a new object drops whatever `json` held, so no optional key of an earlier
    // value is left behind.
    json = nlohmann::json::object();
    json["id"] = action.id.uuidString();
    json["operation"] = rawValue(action.operation);
    putPath(json, "relativePath", action.relativePath);
    if (action.destinationPath) putPath(json, "destinationPath", *action.destinationPath);
    // Seconds are counted from the reference date of Date; from_json() has to use the same base or
    // each time would shift.
    json["performedAt"] = action.performedAt.referenceDateSeconds();
    if (action.turnID) json["turnID"] = action.turnID->uuidString();
    if (action.priorContentFile) json["priorContentFile"] = *action.priorContentFile;
    if (action.priorVersion) json["priorVersion"] = *action.priorVersion;
    json["resultingContent"] = action.resultingContent;
    json["state"] = rawValue(action.state);
    if (action.batchID) json["batchID"] = action.batchID->uuidString();
    // Written only when true, since a missing key reads back as false.
    if (action.wasFavorite) json["wasFavorite"] = true;
}

void from_json(const nlohmann::json& json, AgentAction& action) {
    if (!json.is_object()) fail(json, "an action must be an object");
    AgentAction read;
    const auto id = platform::Uuid::parse(requiredText(json, "id"));
    if (!id) fail(json, "id must be a UUID");
    read.id = *id;
    const auto operation = agentOperation(requiredText(json, "operation"));
    if (!operation) fail(json, "unknown operation");
    read.operation = *operation;
    read.relativePath = requiredText(json, "relativePath");
    // The exact bytes win over the readable text, whose U+FFFD would name a different file. The
    // plain key is still required.
    if (auto exact = exactPath(json, "relativePath")) read.relativePath = std::move(*exact);
    read.destinationPath = optionalText(json, "destinationPath");
    // The bytes alone do not make a destination: without "destinationPath" they are ignored,
    // though they are still decoded and throw when malformed.
    if (auto exact = exactPath(json, "destinationPath"); exact && read.destinationPath)
        read.destinationPath = std::move(*exact);
    const auto& performedAt = required(json, "performedAt");
    // Whole numbers pass as well as fractions, and both are read as double.
    if (!performedAt.is_number()) fail(performedAt, "performedAt must be a number");
    read.performedAt = Date::fromReferenceDate(performedAt.get<double>());
    read.turnID = optionalUuid(json, "turnID");
    read.priorContentFile = optionalText(json, "priorContentFile");
    if (const auto found = json.find("priorVersion"); found != json.end() && !found->is_null()) {
        read.priorVersion = found->get<HistoryVersionRef>();
    }
    read.resultingContent = requiredText(json, "resultingContent");
    // When "state" is present, "isUndone" is not looked at, not even for its type. With neither
    // key the action counts as committed, not as the struct's default of prepared.
    if (const auto state = optionalText(json, "state")) {
        const auto parsed = agentActionState(*state);
        if (!parsed) fail(json, "unknown state");
        read.state = *parsed;
    } else {
        const auto undone = json.find("isUndone");
        bool isUndone = false;
        if (undone != json.end() && !undone->is_null()) {
            if (!undone->is_boolean()) fail(*undone, "isUndone must be a boolean");
            isUndone = undone->get<bool>();
        }
        read.state = isUndone ? AgentAction::State::undone : AgentAction::State::committed;
    }
    read.batchID = optionalUuid(json, "batchID");
    if (const auto favorite = json.find("wasFavorite"); favorite != json.end() && !favorite->is_null()) {
        if (!favorite->is_boolean()) fail(*favorite, "wasFavorite must be a boolean");
        read.wasFavorite = favorite->get<bool>();
    }
    action = std::move(read);
}

}  // namespace tovu
