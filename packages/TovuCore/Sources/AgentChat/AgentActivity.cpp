/*
 * Maps a tool call to a short activity value and words that value as a status line. The call's
 * JSON arguments are first reduced to their string members, then the exact tool name picks the
 * kind, and a path, note, title or host among those members becomes the optional name. Wording
 * happens separately, from the stored kind and name alone. Malformed or missing arguments never
 * fail a call; they only lead to the general wording. Thinking and awaiting approval are not
 * derived from tool calls here.
 */
#include "TovuCore/AgentChat/AgentActivity.h"

#include "TovuNetwork/URLLoading/URL.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string_view>

namespace tovu {

namespace {

// An empty name counts as absent, so the line never shows an empty pair of quotation marks.
std::string named(std::string_view verb, const std::optional<std::string>& name) {
    std::string text(verb);
    if (name && !name->empty()) return text + " \u201C" + *name + "\u201D\u2026";
    return text + " a note\u2026";
}

// The string-valued members of the arguments object; anything that is not one gives none.
std::map<std::string, std::string> argumentNames(const std::string& arguments) {
    std::map<std::string, std::string> names;
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // leaves the map empty.
    const auto json = nlohmann::json::parse(arguments, nullptr, false);
    if (!json.is_object()) return names;
    for (const auto& [key, value] : json.items()) {
        // The type check must come first, because get throws on a value that is not a string.
        if (value.is_string()) names.emplace(key, value.get<std::string>());
    }
    return names;
}

std::optional<std::string> value(const std::map<std::string, std::string>& names, const std::string& key) {
    const auto found = names.find(key);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

// The last path component without its last extension: "Projects/Plan.md" is "Plan".
std::optional<std::string> displayName(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    std::string_view text(*path);
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // Trailing slashes are already gone, so something always remains after the last slash. A path
    // of slashes alone has shrunk to "/" and is kept whole by the size test.
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos && text.size() > 1) {
        text.remove_prefix(slash + 1);
    }
    // A dot in first position is no extension: ".hidden" stays whole, while "Plan.v2.md" becomes
    // "Plan.v2".
    if (const auto dot = text.rfind('.'); dot != std::string_view::npos && dot > 0) text = text.substr(0, dot);
    return std::string(text);
}

}  // namespace

std::string AgentActivity::text() const {
    switch (kind) {
        case Kind::readingWebPage:
            if (name && !name->empty()) return "Reading " + *name + "\u2026";
            return "Reading a web page\u2026";
        case Kind::checking:
            return named("Checking", name);
        case Kind::reading:
            return named("Reading", name);
        case Kind::editing:
            return named("Editing", name);
        case Kind::creating:
            return named("Creating", name);
        case Kind::thinking:
            return "Thinking\u2026";
        case Kind::searching:
            return "Searching notes\u2026";
        case Kind::browsing:
            return "Looking through notes\u2026";
        case Kind::enrichingLink:
            return "Building link preview\u2026";
        case Kind::findingPlace:
            return "Finding the place\u2026";
        case Kind::organizing:
            return "Organizing notes\u2026";
        case Kind::updating:
            return "Updating notes\u2026";
        case Kind::awaitingApproval:
            return "Waiting for your answer\u2026";
    }
    // Reached only if kind holds a value outside the enumerators.
    return {};
}

std::optional<AgentActivity> AgentActivity::forToolCall(const AgentToolCall& call) {
    const auto names = argumentNames(call.arguments);
    auto target = value(names, "path");
    // A "path" that is present but empty still wins over "note"; displayName then gives no name.
    if (!target) target = value(names, "note");
    const std::string& tool = call.name;
    if (tool == "search_notes" || tool == "search" || tool == "search_text") return of(Kind::searching);
    if (tool == "glob_files" || tool == "list_directory" || tool == "list_recent_notes") return of(Kind::browsing);
    if (tool == "enrich_rich_link") return of(Kind::enrichingLink);
    if (tool == "find_place") return of(Kind::findingPlace);
    if (tool == "read_web_page") {
        // Stays empty when the address is missing or does not parse, which gives the line for an
        // unnamed web page.
        std::optional<std::string> host;
        if (const auto url = value(names, "url")) {
            if (const auto parsed = platform::URL::parse(*url)) host = parsed->host();
        }
        return of(Kind::readingWebPage, host);
    }
    if (tool == "file_info" || tool == "list_versions") return of(Kind::checking, displayName(target));
    if (tool == "read_file" || tool == "read_attachment" || tool == "read_version") {
        return of(Kind::reading, displayName(target));
    }
    if (tool == "read_note") return of(Kind::reading, displayName(value(names, "note")));
    // The title is used as it stands, since displayName would cut "Plan 1.5" to "Plan 1".
    if (tool == "create_note") return of(Kind::creating, value(names, "title"));
    if (tool == "append_to_note") return of(Kind::editing, displayName(value(names, "note")));
    if (tool == "edit_file" || tool == "write_file" || tool == "restore_version") {
        return of(Kind::editing, displayName(target));
    }
    if (tool == "copy_file" || tool == "move_file" || tool == "delete_file" || tool == "create_directory") {
        return of(Kind::organizing);
    }
    if (tool == "apply_file_changes") return of(Kind::updating);
    return std::nullopt;
}

}  // namespace tovu
