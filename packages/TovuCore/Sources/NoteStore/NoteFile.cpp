/*
 * Describes one note file; its id is derived from the relative path alone, so a renamed note gets
 * another id.
 */
#include "TovuCore/NoteStore/NoteFile.h"

#include "TovuCore/Notes/NoteLinkTarget.h"

namespace tovu {

// Declaration order matters: id must read path before relativePath moves it away, and title
// follows url.
NoteFile::NoteFile(std::filesystem::path fileURL, std::string path, Date modified, std::optional<Date> created)
    : id(identifier(path)),
      url(std::move(fileURL)),
      relativePath(std::move(path)),
      modifiedAt(modified),
      createdAt(created.value_or(modified)),
      title(url.stem().string()) {}

platform::Uuid NoteFile::identifier(std::string_view relativePath) { return platform::Uuid::fromSHA256(relativePath); }

std::string NoteFile::folder() const { return NoteLinkTarget::folderOf(relativePath); }

}  // namespace tovu
