#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NotePreview.h"
#include "TovuCore/Notes/NoteRowSummary.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {

std::string NoteStore::read(const NoteFile& note, const platform::CancellationToken& cancellation) const {
    cancellation.throwIfCancelled();
    const platform::BeneathRoot::Place file = placedNote(note, rootURL_);
    const std::filesystem::path& url = file.path();
    switch (CloudFiles::presence(url)) {
    case CloudFiles::Presence::downloaded: break;
    case CloudFiles::Presence::cloudOnly: ensureDownloaded(url); break;
    case CloudFiles::Presence::absent: throw NoteError::missingFile(note.url);
    }
    std::string text;
    try {
        text = file.readTextFile();
    } catch (const platform::FileError& error) {
        if (error.isMissing()) throw NoteError::missingFile(note.url);
        throw;
    }
    cancellation.throwIfCancelled();
    return text;
}

std::string NoteStore::downloadAndRead(const std::filesystem::path& url) {
    ensureDownloaded(url);
    try {
        return platform::readTextFile(url);
    } catch (const platform::FileError& error) {
        if (error.isMissing()) throw NoteError::missingFile(url);
        throw;
    }
}

void NoteStore::ensureDownloaded(const std::filesystem::path& url) {
    if (!CloudFiles::isCloudOnly(url)) return;
    // The download handler brings the content down before it returns, or it does not come at all.
    CloudFiles::requestDownload(url);
    if (CloudFiles::presence(url) != CloudFiles::Presence::downloaded) throw NoteError::missingFile(url);
}

template <typename Value, typename Make>
std::unordered_map<platform::Uuid, Value> NoteStore::batch(const std::vector<NoteFile>& notes, Make make) {
    Turn turn(turn_);
    std::unordered_map<platform::Uuid, Value> values;
    for (const auto& note : notes) {
        try {
            values.insert_or_assign(note.id, make(placed(note).readTextFile()));
        } catch (const platform::FileError&) {
        }
    }
    return values;
}

std::unordered_map<platform::Uuid, std::string> NoteStore::previews(const std::vector<NoteFile>& notes) {
    return batch<std::string>(notes, [](const std::string& text) {
        return NotePreview::previewText(NoteDocument::split(text).body, NoteRowSummary::previewLimit).text;
    });
}

std::unordered_map<platform::Uuid, NoteRowSummary> NoteStore::rowSummaries(const std::vector<NoteFile>& notes) {
    return batch<NoteRowSummary>(notes, [](const std::string& text) { return NoteRowSummary::make(text); });
}

std::unordered_map<platform::Uuid, std::string> NoteStore::bodies(const std::vector<NoteFile>& notes) {
    return batch<std::string>(notes, [](std::string text) { return text; });
}

}  // namespace tovu
