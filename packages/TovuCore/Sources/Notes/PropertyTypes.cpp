/*
 * Maps property names to kinds, ignoring letter case, and keeps the table in a JSON file in the
 * vault. Reading is lenient: a file that cannot be read or parsed gives an empty table. `assign`
 * lets those errors reach its caller instead, so content it could not understand is not
 * overwritten. Lookup goes from the table to the reserved names and then to the kind of the value
 * itself, and `valueFits` tells whether a value can be shown as the kind found.
 */
#include "TovuCore/Notes/PropertyTypes.h"

#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <nlohmann/json.hpp>

namespace tovu {

using Kind = NoteFrontMatter::ValueKind;

namespace {

// `emplace` leaves an existing entry alone, so when names differ only in letter case the first one
// given wins.
void assignOnce(std::map<std::string, Kind>& table, std::string_view name, Kind kind) {
    table.emplace(platform::lowercased(name), kind);
}

}  // namespace

PropertyTypes::PropertyTypes(const std::map<std::string, Kind>& given) {
    for (const auto& [name, kind] : given) assignOnce(assigned, name, kind);
}

std::filesystem::path PropertyTypes::url(const std::filesystem::path& vaultRoot) { return vaultRoot / relativePath; }

PropertyTypes PropertyTypes::load(const std::filesystem::path& vaultRoot) {
    try {
        return decode(platform::readFile(url(vaultRoot)));
    } catch (const platform::FileError&) {
        return {};
    }
}

PropertyTypes PropertyTypes::decode(std::string_view bytes) {
    nlohmann::ordered_json root;
    try {
        // Ordered JSON keeps the members as they stand in the file, which makes "first one wins"
        // mean first in the file.
        root = platform::parseOrderedJson(bytes);
    } catch (const platform::JsonError&) {
        return {};
    }
    if (!root.is_object() || !root.contains("types") || !root["types"].is_object()) return {};
    PropertyTypes table;
    for (const auto& [name, value] : root["types"].items()) {
        if (!value.is_string()) continue;
        // An entry with an unknown kind name is skipped and the others still count.
        if (auto kind = NoteFrontMatter::valueKindFromObsidianName(value.get<std::string>())) {
            assignOnce(table.assigned, name, *kind);
        }
    }
    return table;
}

// An empty `kind` removes the declaration. Without an ".obsidian" folder nothing is saved, and the
// table returned does not hold the change.
PropertyTypes PropertyTypes::assign(std::optional<Kind> kind, std::string_view name,
                                    const std::filesystem::path& vaultRoot) {
    const std::filesystem::path folder = vaultRoot / ".obsidian";
    // With an error code the folder check does not throw; a check that fails counts as no folder.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return load(vaultRoot);

    const std::filesystem::path file = url(vaultRoot);
    nlohmann::json root = nlohmann::json::object();
    if (platform::itemExists(file)) {
        root = platform::parseJson(platform::readFile(file));
        if (!root.is_object()) {
            throw platform::JsonError(platform::JsonErrorCode::malformed,
                                      "The property types file is not a JSON object: " + file.string());
        }
    }
    // A "types" member that is not an object is replaced by a new one, while the root's other
    // members are kept.
    nlohmann::json types =
        root.contains("types") && root["types"].is_object() ? root["types"] : nlohmann::json::object();
    const std::string lower = platform::lowercased(name);
    // Every spelling of the name goes, so setting "Due" does not leave an older "due" beside it.
    // `erase` already returns the next member, so the loop steps on only when nothing was erased.
    for (auto member = types.begin(); member != types.end();) {
        member = platform::lowercased(member.key()) == lower ? types.erase(member) : std::next(member);
    }
    if (kind) types[std::string(name)] = NoteFrontMatter::obsidianName(*kind);
    root["types"] = std::move(types);

    const std::string bytes = root.dump(2);
    platform::writeFileAtomically(file, bytes);
    // Decoding the very bytes that were written gives the caller the same table a later load of
    // them would.
    return decode(bytes);
}

std::optional<Kind> PropertyTypes::reservedKind(std::string_view name) {
    const std::string lower = platform::lowercased(name);
    if (lower == "tags" || lower == "tag") return Kind::tags;
    if (lower == "aliases" || lower == "alias") return Kind::aliases;
    if (lower == "cssclasses" || lower == "cssclass" || lower == "invitees") return Kind::list;
    if (lower == "meeting_start" || lower == "meeting_end") return Kind::dateTime;
    return std::nullopt;
}

// The table is asked before the reserved names, so a file that declares "tags" as text overrides
// the built-in kind.
std::optional<Kind> PropertyTypes::declaredKind(std::string_view name) const {
    const auto found = assigned.find(platform::lowercased(name));
    if (found != assigned.end()) return found->second;
    return reservedKind(name);
}

Kind PropertyTypes::kind(const NoteFrontMatter::Property& property) const {
    return declaredKind(property.name).value_or(property.valueKind);
}

// Block text fits only the text kind, and an empty single value fits every kind, so a property not
// yet filled in keeps its declared one.
bool PropertyTypes::valueFits(const NoteFrontMatter::Property& property, Kind kind) {
    if (property.isBlockText) return kind == Kind::text;
    if (!property.isList() && property.displayValue().empty()) return true;
    switch (kind) {
        case Kind::text:
            // A list of no or one entry can still be shown as text.
            return !property.isList() || property.listValues->size() < 2;
        case Kind::number:
        case Kind::checkbox:
        case Kind::date:
            return !property.isList() && property.valueKind == kind;
        case Kind::dateTime:
            // A plain date is accepted as a date-time, but a date-time does not fit the date kind
            // above.
            return !property.isList() && (property.valueKind == Kind::dateTime || property.valueKind == Kind::date);
        case Kind::tags:
            // A single value with a comma, such as "a, b", does not fit as tags.
            return property.isList() || property.displayValue().find(',') == std::string::npos;
        case Kind::list:
        case Kind::aliases:
            return property.isList() || property.valueKind == Kind::text;
    }
    return false;
}

}  // namespace tovu
