/*
 * Holds the tools' wire names and builds the table of definitions that models are offered. Each
 * tool is first written as plain data, a name, a description and a list of properties;
 * objectSchema and propertySchema then turn the properties into JSON schema text, calling each
 * other where a property is a list of objects. agentToolDefinitions does this work on its first
 * call and shares the result from then on. rawValue and agentToolName convert between enumerator
 * and wire name through a separate array. The enum, that array and the table are three lists in
 * one order, so a new tool has to go into each at the same position.
 */
#include "TovuCore/AgentTools/AgentToolDefinitions.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace tovu {
namespace {

// Indexed by the enumerator's number, so the order has to be that of AgentToolName: listDirectory
// is 1 and rawNames[1] is "list_directory". The 27 offered names come first and the two legacy
// ones last, at 27 and 28. The size is written out: one name too many does not compile, but one
// too few leaves an empty entry at the end, so the number has to change with the list.
constexpr std::array<std::string_view, 29> rawNames = {
    "search_notes",        "list_directory", "file_info",          "glob_files",
    "search_text",         "read_file",      "read_attachment",    "list_recent_notes",
    "list_versions",       "read_version",   "restore_version",    "enrich_rich_link",
    "diagram_guide",       "check_diagram",  "find_place",         "list_calendar_events",
    "read_calendar_event", "read_web_page",  "create_note",        "append_to_note",
    "edit_file",           "write_file",     "create_directory",   "copy_file",
    "move_file",           "delete_file",    "apply_file_changes", "search",
    "read_note",
};

// The value shapes a schema can describe, each with its own case in propertySchema. nullableText
// serves the two expected_revision properties that may be null, in write_file and in a change;
// objectList and changeKind serve apply_file_changes alone.
enum class Kind { text, integer, flag, nullableText, textList, objectList, changeKind };

// One key of a tool's arguments. The views do not own their text: they point at string literals,
// which live as long as the program. A Property made from a temporary std::string would be left
// pointing at freed memory.
struct Property {
    std::string_view name;
    Kind kind;
    // Decides only whether objectSchema lists the key under "required". The record the arguments
    // are decoded into says the same thing separately, by a plain or an optional field: find_place
    // has false for both of its keys, and FindPlaceArguments holds both as optionals. The two have
    // to be changed together.
    bool required;
    // An empty pair of braces in the tables gives no value here, and the schema then has no
    // "description" key. An empty string would still write the key, with an empty text.
    std::optional<std::string_view> description;
};

// A row of the table before conversion. makeDefinitions copies the name and description into owned
// strings and turns the properties into schema text, so nothing of a row is needed afterwards.
struct Tool {
    std::string_view name;
    std::string_view description;
    std::vector<Property> properties;
};

// One entry of `changes` in apply_file_changes.
const std::vector<Property>& changeProperties() {
    // Created on the first call and deliberately never deleted: the static is only a reference to
    // a vector on the heap, so no destructor runs at exit and code still running then can go on
    // using it. Only "type" is required, because the other keys a change needs depend on which
    // type it is.
    static const std::vector<Property>& properties = *new std::vector<Property>{
        {"type", Kind::changeKind, true, {}}, {"path", Kind::text, false, {}},
        {"source", Kind::text, false, {}},    {"destination", Kind::text, false, {}},
        {"old_text", Kind::text, false, {}},  {"new_text", Kind::text, false, {}},
        {"content", Kind::text, false, {}},   {"expected_revision", Kind::nullableText, false, {}},
    };
    return properties;
}

// Declared ahead because the two functions call each other: propertySchema needs it for
// objectList, and it needs propertySchema for each key. The recursion ends after one nested level,
// since changeProperties holds no objectList entry; adding one there would make it call itself
// without end.
nlohmann::ordered_json objectSchema(const std::vector<Property>& properties);

// Builds the schema of one key. ordered_json keeps keys in the order they are set, where the
// library's plain json type would sort them, so the order of the statements here is the order the
// model sees. For list_recent_notes, limit becomes {"type":"integer","description":"How many,
// default 20."}.
nlohmann::ordered_json propertySchema(const Property& property) {
    nlohmann::ordered_json schema;
    // Each Kind has a case and there is no default. A new Kind needs a case of its own, since
    // without one the schema would get no "type", and with no description either it would stay a
    // JSON null.
    switch (property.kind) {
        case Kind::text:
            schema["type"] = "string";
            break;
        case Kind::integer:
            schema["type"] = "integer";
            break;
        case Kind::flag:
            schema["type"] = "boolean";
            break;
        case Kind::nullableText:
            // A list of types means that either is accepted, so a model may write null instead of
            // leaving the key out. The decoder's contract treats the two alike, as absent.
            schema["type"] = nlohmann::ordered_json::array({"string", "null"});
            break;
        case Kind::textList:
            schema["type"] = "array";
            // The inner braces matter: the library reads a braced list made up of pairs that start
            // with a string as an object, giving {"type":"string"}. With single braces the same
            // two words would become the array ["type","string"].
            schema["items"] = nlohmann::ordered_json{{"type", "string"}};
            break;
        case Kind::objectList:
            schema["type"] = "array";
            // The Kind carries no property list of its own, so objectList always means a list of
            // changes. Another tool taking a list of different objects would need its own Kind or
            // a list stored in Property.
            schema["items"] = objectSchema(changeProperties());
            break;
        case Kind::changeKind:
            schema["type"] = "string";
            // Limits the type of a change to these six words. The schema says nothing about which
            // other keys go with which word, as the rest of a change's keys are all optional.
            schema["enum"] =
                nlohmann::ordered_json::array({"edit", "write", "create_directory", "copy", "move", "delete"});
            break;
    }
    // Comes after the switch so that "description" follows "type" and any "items" or "enum". The
    // view is copied into a string that the JSON value owns.
    if (property.description) schema["description"] = std::string(*property.description);
    return schema;
}

// Builds the schema of an argument object, both for a tool's whole arguments and for one entry of
// `changes`. For search_notes the result has "type" "object", then "properties" with query and
// limit in table order, then "required" holding only "query".
nlohmann::ordered_json objectSchema(const std::vector<Property>& properties) {
    nlohmann::ordered_json schema;
    schema["type"] = "object";
    // Set before the loop, so that an empty property list would still give an empty object rather
    // than no "properties" key, and so that the key stands ahead of "required".
    schema["properties"] = nlohmann::ordered_json::object();
    // Collected on the side while the loop fills "properties", because setting the key right away
    // would put it in the schema even when it stays empty.
    auto required = nlohmann::ordered_json::array();
    for (const auto& property : properties) {
        // Properties are keyed by name, so a name has to be unique within its list: a second entry
        // with the same name would overwrite the first one's schema, while a required one would be
        // listed twice below.
        schema["properties"][std::string(property.name)] = propertySchema(property);
        if (property.required) required.push_back(std::string(property.name));
    }
    // Left out when no key is required, as for list_directory, find_place and diagram_guide, whose
    // arguments may be an empty object.
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

// Writes the table out and converts it row by row. Rows follow AgentToolName from searchNotes to
// applyFileChanges, so the definition at index 5 is read_file, just as readFile is 5; the legacy
// names have no row and so are never offered. A default or maximum quoted in a description is only
// text for the model: changing it here changes nothing in the tool that applies it, so both have
// to be edited together.
std::vector<AgentToolDefinition> makeDefinitions() {
    // The descriptions are what the model reads; they are worded with care, keep them exact.
    const std::vector<Tool> tools = {
        {"search_notes",
         "Ranked keyword and metadata search over Markdown notes. Use this for a topic, idea, question, title, tag, "
         "path, or front-matter property filter. Use glob_files for filenames and search_text for an exact string or "
         "regular expression.",
         {
             {"query", Kind::text, true,
              "Keywords, every one of which a note must contain; there is no OR, so search separately for "
              "alternatives. Supports tag:name, title:words, path:folder (quote a value containing spaces, as "
              "path:\"My Folder\"), and front-matter property filters written Obsidian-style: [status] for notes that "
              "declare the property, [status:now] for an exact value (case-insensitive; quote a value containing "
              "spaces, as [area:\"deep work\"]), and [status:null] for a property left empty."},
             {"limit", Kind::integer, false, "Maximum results, default 8."},
         }},
        {"list_directory",
         "List one directory level without reading file contents. Use glob_files for recursive discovery.",
         {
             {"path", Kind::text, false, "Vault-relative directory; omit for the vault root."},
         }},
        {"file_info",
         "Inspect one file or directory: type, size, creation and modification times, and whether it can be read, "
         "text-edited, or managed. Use it when asked when a note or file was created or last changed.",
         {
             {"path", Kind::text, true, "Vault-relative path."},
         }},
        {"glob_files",
         "Find file paths by name, extension, or folder pattern without searching contents. Use search_text for text "
         "inside files.",
         {
             {"pattern", Kind::text, true, "Glob such as **/*.md or Projects/*.txt."},
             {"path", Kind::text, false, "Optional vault-relative directory to search under."},
             {"limit", Kind::integer, false, "Maximum results, default 200."},
         }},
        {"search_text",
         "Find every line containing an exact string or regular expression in UTF-8 text files, such as punctuation, "
         "dates, checkboxes, or code that ranked search cannot find. When you already know which notes matter — from "
         "search_notes, a read, or the user — pass them as paths rather than searching the whole vault. Recordings and "
         "chat folders are searched only when path names them. Use search_notes for ranked topical retrieval and "
         "glob_files for path patterns.",
         {
             {"query", Kind::text, true, {}},
             {"paths", Kind::textList, false,
              "Specific files to search, such as notes search_notes found. Preferred whenever the files are known."},
             {"path", Kind::text, false, "Optional directory scope, when paths is not given."},
             {"glob", Kind::text, false,
              "Optional file glob such as *.md, matched within path; one without a slash matches file names in any "
              "folder."},
             {"regex", Kind::flag, false, "Interpret query as a regular expression; default false."},
             {"case_sensitive", Kind::flag, false, "Default false."},
             {"limit", Kind::integer, false, "Maximum matching lines, default 100."},
         }},
        {"read_file",
         "Read a bounded line range from one UTF-8 text file. Returns an expected_revision required by edit_file and "
         "replacement writes.",
         {
             {"path", Kind::text, true, "Vault-relative path."},
             {"start_line", Kind::integer, false, "One-based first line, default 1."},
             {"line_count", Kind::integer, false, "Lines to return, default 400, maximum 2000."},
         }},
        {"read_attachment",
         "See an image or document in the vault: PNG, JPEG, WebP, GIF, HEIC, TIFF, PDF, Word, PowerPoint, or Excel. "
         "Attachments are never included automatically; call this when a note embeds one (such as ![[photo.png]] or "
         "![](Attachments/scan.pdf)) and its contents matter. A PDF comes back as its text, a range of pages at a "
         "time, without its figures; a PDF with no text, such as a scan, is attached as a file instead. Use read_file "
         "for text files.",
         {
             {"path", Kind::text, true,
              "Vault-relative path. Embeds resolve from the vault root; use glob_files to find a bare filename."},
             {"start_page", Kind::integer, false, "For a PDF, the first page to read; default 1."},
         }},
        {"list_recent_notes",
         "List recently modified Markdown notes. Use list_directory or glob_files when the request is about filesystem "
         "structure.",
         {
             {"limit", Kind::integer, false, "How many, default 20."},
         }},
        {"list_versions",
         "List a note's saved versions, newest first: when each was taken, what made it (the user typing, Ask AI, a "
         "summary, another app or device, a restore), and on which device. Also gives the note's current "
         "expected_revision. Use it when the user asks what changed in a note, or wants an earlier version back.",
         {
             {"path", Kind::text, true, "Vault-relative path of the note."},
             {"limit", Kind::integer, false, "Most versions to list; default 20, at most 100."},
         }},
        {"read_version",
         "Read one saved version of a note, or what changed. Without compare_with, returns the version's full text. "
         "With compare_with, returns only the lines that differ: \"previous\" shows what this version changed, "
         "\"current\" shows what has changed in the note since this version (and so what restoring it would undo), and "
         "another version ID compares the two. Describe changes to the user in plain language rather than quoting the "
         "diff.",
         {
             {"path", Kind::text, true, "Vault-relative path of the note."},
             {"version", Kind::text, true, "Version ID from list_versions."},
             {"compare_with", Kind::text, false, "\"previous\", \"current\", or another version ID."},
         }},
        {"restore_version",
         "Bring back a saved version of a note, replacing the note's text with it. The text it replaces is kept as a "
         "version and the restore can be undone. When the user's description could match more than one version, check "
         "with read_version first. Requires the expected_revision from list_versions, file_info, or read_file.",
         {
             {"path", Kind::text, true, "Vault-relative path of the note."},
             {"version", Kind::text, true, "Version ID from list_versions."},
             {"expected_revision", Kind::text, true, {}},
         }},
        {"enrich_rich_link",
         "Fetch a web page through Tovu's canonical rich-link pipeline and return the complete richlink Markdown "
         "block. Always use this before writing a rich-link card, and copy its result unchanged. This does not change "
         "the vault.",
         {
             {"url", Kind::text, true, "The absolute HTTP or HTTPS destination URL."},
         }},
        {"diagram_guide",
         "How to draw diagrams in Tovu. With no type: which diagram type fits what, and how to write and check one. "
         "With a type: that type's syntax and worked examples. This does not change the vault.",
         {
             {"type", Kind::text, false,
              "A diagram type from the list the call without a type returns, such as flowchart, sequence or mindmap. "
              "Omit it for that list."},
         }},
        {"check_diagram",
         "Lay out a Mermaid diagram with the renderer Tovu uses and report whether it renders, or the error and its "
         "line. Check a diagram before writing it to a note. This does not change the vault.",
         {
             {"source", Kind::text, true, "The Mermaid source, without the ```mermaid fence."},
         }},
        {"find_place",
         "Find a place on Apple Maps and return it as finished place-card blocks to copy into a note, where each draws "
         "as a map. With near_me: where the user is right now and what is around them, first the place they are at, "
         "each card stamped with the time now; only when the user asks about where they are. With a query: any named "
         "place or address. This does not change the vault.",
         {
             {"query", Kind::text, false,
              "A place name or address, such as Arizona Snowbowl or 2701 E Butler Ave, Flagstaff. Omit it with "
              "near_me."},
             {"near_me", Kind::flag, false, "True for where the user is now."},
         }},
        {"list_calendar_events",
         "List the events on the user's calendars in a window of time, soonest first, with each event's id, times, "
         "calendar, location, video link, invitees, a link that opens it in Calendar, and the start of its notes. Use "
         "it whenever the user asks about their calendar, schedule, meetings, or an appointment, or wants an event's "
         "details or link in a note. Dates are in the user's time zone. The first call may ask the user for calendar "
         "access; if the result says access is off, tell the user how to turn it on and do not guess. This does not "
         "change the vault or the calendar.",
         {
             {"start", Kind::text, false,
              "Start of the window as YYYY-MM-DD for the start of that day, or YYYY-MM-DDTHH:MM for a moment. Default: "
              "the start of today."},
             {"end", Kind::text, false,
              "End of the window. A bare date includes that whole day. Default: one day after start. At most a year "
              "after start."},
             {"query", Kind::text, false,
              "Optional words to match against each event's title, location, calendar, invitees and notes, such as "
              "dentist or Sam."},
             {"limit", Kind::integer, false, "Most events to return, default 50."},
         }},
        {"read_calendar_event",
         "One calendar event in full by the id list_calendar_events gave, including all of its notes. This does not "
         "change the vault or the calendar.",
         {
             {"id", Kind::text, true, {}},
         }},
        {"read_web_page",
         "Fetch a web page on this device and return its readable text as Markdown, in chunks. Use it to read a "
         "specific URL, such as a link in a note; use web search to find pages. Pages that need JavaScript to show "
         "their content come back nearly empty. This does not change the vault.",
         {
             {"url", Kind::text, true, "The absolute HTTP or HTTPS URL."},
             {"start_index", Kind::integer, false,
              "Character offset to start from, default 0. Use the offset a previous chunk gave to continue."},
             {"max_length", Kind::integer, false, "Maximum characters to return, default 20000, maximum 100000."},
         }},
        {"create_note",
         "Create a Markdown note with a safe unique filename. Prefer this semantic tool when the user asks for a note. "
         "An optional folder must already exist.",
         {
             {"title", Kind::text, true, {}},
             {"body", Kind::text, true, {}},
             {"folder", Kind::text, false, "Optional vault-relative folder."},
         }},
        {"append_to_note",
         "Append text to an existing Markdown note. Use this for adding a list item or paragraph without replacing the "
         "note.",
         {
             {"note", Kind::text, true, "Relative path or exact title."},
             {"text", Kind::text, true, {}},
         }},
        {"edit_file",
         "Replace exactly one occurrence in an editable text file. You must call read_file first and pass its "
         "expected_revision. Zero or multiple matches change nothing.",
         {
             {"path", Kind::text, true, {}},
             {"old_text", Kind::text, true, {}},
             {"new_text", Kind::text, true, {}},
             {"expected_revision", Kind::text, true, "Opaque revision returned by read_file."},
         }},
        {"write_file",
         "Create a UTF-8 text file or deliberately replace it in full. Omit expected_revision only when creating a "
         "path that does not exist; replacing requires the revision from read_file.",
         {
             {"path", Kind::text, true, {}},
             {"content", Kind::text, true, {}},
             {"expected_revision", Kind::nullableText, false, {}},
         }},
        {"create_directory",
         "Create one directory inside the vault. Its parent must already exist.",
         {
             {"path", Kind::text, true, {}},
         }},
        {"copy_file",
         "Copy one regular file to a new path. Read the source first and pass its expected_revision.",
         {
             {"source", Kind::text, true, {}},
             {"destination", Kind::text, true, {}},
             {"expected_revision", Kind::text, true, {}},
         }},
        {"move_file",
         "Move or rename one regular file to a new path. Read the source first and pass its expected_revision.",
         {
             {"source", Kind::text, true, {}},
             {"destination", Kind::text, true, {}},
             {"expected_revision", Kind::text, true, {}},
         }},
        {"delete_file",
         "Delete one regular file with journal-backed undo. Read it first and pass its expected_revision. Tovu-managed "
         "recording artifacts are read-only.",
         {
             {"path", Kind::text, true, {}},
             {"expected_revision", Kind::text, true, {}},
         }},
        {"apply_file_changes",
         "Apply several text and file changes as one journalled batch. Every referenced existing file needs an "
         "expected_revision. Earlier items are undone if a later item fails.",
         {
             {"changes", Kind::objectList, true, {}},
         }},
    };
    // The rows above only hold views and typed properties; from here on each becomes a definition
    // that owns its text.
    std::vector<AgentToolDefinition> definitions;
    definitions.reserve(tools.size());
    for (const auto& tool : tools) {
        // The schema is stored as finished text, not as a JSON value. dump() without an indent
        // writes it on one line with no extra blanks. By default it throws on text that is not
        // valid UTF-8, so this source has to stay saved as UTF-8: the description of paths and
        // others near it may hold characters beyond ASCII.
        definitions.push_back(AgentToolDefinition{std::string(tool.name), std::string(tool.description),
                                                  objectSchema(tool.properties).dump()});
    }
    return definitions;
}

}  // namespace

// A direct lookup without a range check, so the value has to be a declared enumerator;
// legacyReadNote is 28 and gives "read_note", the last entry. The view points at a literal and
// stays valid for the whole run.
std::string_view rawValue(AgentToolName name) { return rawNames[static_cast<std::size_t>(name)]; }

// The reverse of rawValue, by comparing against each name in turn; with 29 short names no map is
// needed. Legacy names are found too, which is how calls to "search" and "read_note" still reach a
// tool though neither is offered.
std::optional<AgentToolName> agentToolName(std::string_view raw) {
    for (std::size_t index = 0; index < rawNames.size(); ++index) {
        // The position found is the enumerator's number, so "move_file" at index 24 becomes
        // moveFile. This holds only while the array and the enum keep the same order.
        if (rawNames[index] == raw) return static_cast<AgentToolName>(index);
    }
    // A name that a model made up ends here, and so does an empty one, since no entry of the array
    // is empty. The caller decides what to tell the model.
    return std::nullopt;
}

// Callers may keep the reference, or references to single definitions, for as long as the process
// runs: the vector is const and is neither rebuilt nor destroyed.
const std::vector<AgentToolDefinition>& agentToolDefinitions() {
    // The language runs a local static's initializer once even when several threads arrive
    // together; the others wait for it to finish. As with changeProperties, the vector is on the
    // heap and never deleted, so it can still be used during exit.
    static const std::vector<AgentToolDefinition>& definitions =
        *new std::vector<AgentToolDefinition>(makeDefinitions());
    return definitions;
}

}  // namespace tovu
