#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Claiming the first free name in a folder: "Plan.md", "Plan 2.md", "Plan 3.md" and so on. Each
// candidate is taken by an operation that fails instead of replacing (an exclusive create or a
// no-replace rename), so callers racing for the same name each end up with their own. Every
// candidate fits the file systems' limit of 255 bytes for one name (see fittedName), so a long
// name still numbers on instead of failing with "File name too long".
namespace tovu::platform {

inline constexpr std::size_t largestNameBytes = 255;

// `stem` + `suffix` + `extension` (such as "Plan", " 12", ".md") in at most `largest` bytes
// (largestNameBytes, or less where the caller adds to the name, as a trash's ".trashinfo" does). The stem is shortened
// first, at a character boundary (graphemePrefixWithin: inside a single character only when that one alone is too
// long), but never to nothing; only when one character of it is still too many is the extension shortened from its end.
// The suffix, which tells one free name from the next, stays whole: it must be shorter than `largest` - 4. The same
// arguments always give the same name.
std::string fittedName(std::string_view stem, std::string_view suffix, std::string_view extension = {},
                       std::size_t largest = largestNameBytes);

enum class NameNumbering {
    beforeExtension,  // "Plan 2.md", "archive.tar 2.gz"
    afterName,        // "Plan.md 2"
};

// The candidate of rank `number`: the name itself for 1, the numbered form from 2 on, each fitted
// (fittedName) with the number as its suffix into `largest` bytes. The extension is what follows
// the last "."; a name whose only "." leads it has none.
std::string numberedName(std::string_view name, unsigned number,
                         NameNumbering numbering = NameNumbering::beforeExtension,
                         std::size_t largest = largestNameBytes);

struct FreeNameOptions {
    NameNumbering numbering = NameNumbering::beforeExtension;
    // Names to pass over although nothing has them yet (for instance ones a placeholder holds).
    std::function<bool(std::string_view name)> alsoTaken;
    // The longest candidate, in bytes: less than largestNameBytes when the claim names another
    // file after the candidate with something added.
    std::size_t largestName = largestNameBytes;
};

// Tries `claim` on each candidate path in turn until it succeeds. `claim` returns true when it
// took the name and false when the name was taken; anything it throws ends the search.
std::filesystem::path claimFreeName(const std::filesystem::path& folder, std::string_view name,
                                    const std::function<bool(const std::filesystem::path&)>& claim,
                                    const FreeNameOptions& options = {});

// Writes the bytes as a new file under the first free name; the file appears complete and synced.
std::filesystem::path writeToFreeName(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes, mode_t mode = 0644, const FreeNameOptions& options = {});

// The same in a folder held open (any descriptor of it; see BeneathRoot), where the file is
// written and named whatever the folder's path leads to meanwhile. `folderPath` names the folder
// in the result and in errors.
std::filesystem::path writeToFreeName(int folder, const std::filesystem::path& folderPath, std::string_view name,
                                      std::string_view bytes, mode_t mode = 0644, const FreeNameOptions& options = {});

// Moves a file or folder into `folder` under the first free name.
std::filesystem::path moveToFreeName(const std::filesystem::path& item, const std::filesystem::path& folder,
                                     std::string_view name, const FreeNameOptions& options = {});

// The same into a folder held open (see BeneathRoot): the item lands in the folder that was
// checked, whatever its path leads to meanwhile. `folderPath` names it in the result and errors.
std::filesystem::path moveToFreeName(const std::filesystem::path& item, int folder,
                                     const std::filesystem::path& folderPath, std::string_view name,
                                     const FreeNameOptions& options = {});

// The same for the item `itemName` in a folder held open (`itemPath` names it in errors): what
// moves is the item of the folder that was checked.
std::filesystem::path moveToFreeName(int itemFolder, const std::string& itemName, const std::filesystem::path& itemPath,
                                     int folder, const std::filesystem::path& folderPath, std::string_view name,
                                     const FreeNameOptions& options = {});

}  // namespace tovu::platform
