#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text rules of vault-relative paths that the vault types share. Paths use "/" between components,
// "" is the vault root, and two texts are the same when they are canonically equivalent.
namespace tovu::vault_paths {

// The components, with empty ones dropped, so leading, trailing and doubled "/" do not count.
std::vector<std::string_view> components(std::string_view path);

// The components joined with "/": "/a//b/" gives "a/b".
std::string joinedComponents(std::string_view path);

// The path without its last component: "" for a top-level path.
std::string parentPath(std::string_view path);

// The last component; "" when there is none.
std::string_view lastComponent(std::string_view path);

// Whether `folder` has at least one component and `path` begins with all of them: the folder
// itself or anything below it.
bool beginsWithComponents(std::string_view path, std::string_view folder);

// The same, with more components than the folder: strictly below it.
bool isStrictlyInside(std::string_view path, std::string_view folder);

// Canonical equivalence, of one text and of two lists element by element.
bool same(std::string_view a, std::string_view b);
bool same(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool contains(const std::vector<std::string>& list, std::string_view text);

// Plain order (NFC scalars, letter case counting), stable.
void sortPlain(std::vector<std::string>& texts);
// Sorted in plain order with canonically equal texts kept once.
void sortPlainUnique(std::vector<std::string>& texts);

}  // namespace tovu::vault_paths
