#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/BeneathRoot.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One folder of a vault as the note store's listings see it. Hidden items are dropped, except
// that a cloud placeholder ".X.icloud" stands for the file X beside it (with the placeholder's
// own values); symbolic links and other items that are neither files nor folders are never
// listed, so no walk follows a link out of the vault.
namespace tovu::vault_entries {

struct Entry {
    // The name the entry is listed under in the folder that was read: its own, or for a
    // placeholder the name of the file it stands for.
    std::string name;
    bool isDirectory = false;
    // A cloud placeholder standing for `name`, which may also be listed for the file itself.
    bool isPlaceholder = false;
    // Read only where dates were asked for: regular files whose name ends in ".md".
    std::optional<Date> modifiedAt;
    std::optional<Date> createdAt;
    // In bytes, read with the dates; absent for a placeholder, which stands for a file not here.
    std::optional<std::int64_t> fileSize;
};

enum class Dates { none, ofMarkdownFiles };

// The entries of one folder in the file system's order; none when it cannot be listed. A Markdown
// file whose dates were asked for but cannot be read is left out.
std::vector<Entry> read(const std::filesystem::path& folder, Dates dates);

// Several folders at once, in parallel; one list per folder, in the order given.
std::vector<std::vector<Entry>> read(const std::vector<std::filesystem::path>& folders, Dates dates);

// Walks from `start` depth first: each folder's entries in listing order, a folder's contents right
// after it. `visit` sees every entry with its path (its folder's path and its name); a folder is
// walked into when it returns true for it.
void walkDepthFirst(const std::filesystem::path& start, Dates dates,
                    const std::function<bool(const std::filesystem::path& url, const Entry& entry)>& visit);

// The same from `folder` beneath `root` (a relative path from outside, refused as BeneathRoot
// refuses it: then nothing is visited). Every folder of the walk is opened from the one that
// holds it, so a folder swapped for a link meanwhile leads nowhere outside the tree.
void walkDepthFirst(const platform::BeneathRoot& root, std::string_view folder, Dates dates,
                    const std::function<bool(const std::filesystem::path& url, const Entry& entry)>& visit);

// Whether the lower-cased name ends in ".md".
bool endsInMarkdownSuffix(std::string_view name);

// Whether the name's lower-cased extension is "md": it ends in ".md" and that dot does not lead it.
inline bool hasMarkdownExtension(std::string_view name) { return name.size() > 3 && endsInMarkdownSuffix(name); }

// The number of distinct visible names directly in a folder, a file and its placeholder counting
// once; 0 when it cannot be listed.
std::size_t shallowItemCount(const std::filesystem::path& folder);

}  // namespace tovu::vault_entries
