#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The user's trash in the freedesktop.org Trash layout, which file managers,
// `gio trash` and trash-cli share: an item moved into "files/" under a free name, and beside it in
// "info/" a "<name>.trashinfo" that records where it came from and when. Items on the home
// volume go to $XDG_DATA_HOME/Trash; items on another volume go to that volume's top-level
// ".Trash/<uid>" (when an administrator prepared a sticky ".Trash") or ".Trash-<uid>".
namespace tovu::platform {

// Moves the item (a symbolic link itself, not what it points at) into the trash and returns its
// new location. Throws FileError when the item is missing, no trash can be had on its volume,
// or the move fails; the item then stays where it was.
std::filesystem::path moveToTrash(const std::filesystem::path& item);

// The same for the item `name` in a folder held open (any descriptor of it; see BeneathRoot): the
// item that goes is the one in the folder that was checked, whatever the folder's path leads to
// meanwhile. The trash folder is opened without following links and must be this user's; its
// "files/" and "info/" entries are made through descriptors of their own. `path` is where the item
// lies, for its ".trashinfo" record and for errors.
std::filesystem::path moveToTrash(int folder, const std::string& name, const std::filesystem::path& path);

// The "files/" folders of this user's trash where an item of this path's volume may have gone:
// the home trash, and this user's trash folders at the top of the volume. The path need not
// exist; its nearest existing folder tells the volume.
std::vector<std::filesystem::path> trashFolders(const std::filesystem::path& item);

// Forgets where an item came from once it was taken back out of the trash: removes the
// ".trashinfo" of the name it had in one of trashFolders(), so trash tools no longer list it.
// Nothing happens for a path outside those folders; failures are ignored.
void forgetTrashedItem(const std::filesystem::path& formerLocation);

// Whether the existing item lies in one of trashFolders(). Symbolic links are not followed.
bool isInsideTrash(const std::filesystem::path& item);

}  // namespace tovu::platform
