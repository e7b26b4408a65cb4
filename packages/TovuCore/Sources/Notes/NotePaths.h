#pragma once

#include <string>
#include <string_view>

// Text rules for vault-relative paths ("/"-separated, no leading "/") that the note store's
// renames, moves and link rewrites share. They read no file.
namespace tovu::note_paths {

// The last component: "Ideas.md" for "Projects/Ideas.md"; "" for "".
std::string_view lastComponent(std::string_view path);

// The path without its last component: "Projects" for "Projects/Ideas.md", "" at the root.
std::string_view parent(std::string_view path);

// The path with the extension of its last component removed ("Projects/Ideas" for
// "Projects/Ideas.md"). A name whose only "." leads it has no extension.
std::string_view stem(std::string_view path);

// The text after the last "." of the last component, or "" when it has no extension.
std::string_view extension(std::string_view path);

// `folder` + "/" + `name`, or `name` alone at the vault root.
std::string joined(std::string_view folder, std::string_view name);

// Equal once letter case is folded away, as the platform compares names ignoring case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tovu::note_paths
