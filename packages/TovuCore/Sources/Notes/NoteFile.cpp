#include "TovuCore/Notes/NoteFile.h"

#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

namespace tovu {

NoteFile::NoteFile(std::filesystem::path fileURL, std::string path, Date modified, std::optional<Date> created)
    : id(identifier(path)),
      url(std::move(fileURL)),
      relativePath(std::move(path)),
      modifiedAt(modified),
      createdAt(created.value_or(modified)),
      title(url.stem().string()) {}

platform::Uuid NoteFile::identifier(std::string_view relativePath) { return platform::Uuid::fromSHA256(relativePath); }

std::string NoteFile::folder() const { return NoteLinkTarget::folderOf(relativePath); }

std::optional<NoteFile> NoteFile::matchingWikilink(std::string_view link, const std::vector<NoteFile>& notes,
                                                   std::optional<std::string_view> sourcePath) {
    const auto target = NoteLinkTarget::make(link, sourcePath);
    if (!target) return std::nullopt;
    for (const auto& candidate : target->candidates) {
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const NoteFile& note) {
            if (candidate.kind == NoteLinkTarget::Candidate::Kind::path) {
                return note_paths::equalIgnoringCase(note_paths::stem(note.relativePath), candidate.text);
            }
            return platform::lowercased(note.title) == platform::lowercased(candidate.text);
        });
        if (found != notes.end()) return *found;
    }
    return std::nullopt;
}

}  // namespace tovu
