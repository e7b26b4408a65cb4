#include "TovuCore/Notes/NoteFile.h"

#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

namespace tovu {

namespace {

// What `url.stem()` gives, read off the path's text: the last component (none after a trailing
// "/") up to its last ".", whole when it has no "." but a leading one or is one or two characters
// starting with ".". Every listed note takes its title here, and the path objects that stem()
// makes on the way cost more than the rest of the title.
std::string stemOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (name.size() <= 2 && name.starts_with('.')) return std::string(name);
    const std::size_t dot = name.rfind('.');
    return std::string(dot == 0 || dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

NoteFile::NoteFile(std::filesystem::path fileURL, std::string path, Date modified, std::optional<Date> created)
    : id(identifier(path)),
      url(std::move(fileURL)),
      relativePath(std::move(path)),
      modifiedAt(modified),
      createdAt(created.value_or(modified)),
      title(stemOf(url.native())) {}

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
