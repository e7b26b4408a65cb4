/*
 * Reads note text, either one note at a time or as a batch of derived values keyed by note id.
 * Reading one note fetches cloud-only content first and reports a missing file as a NoteError. The
 * batch methods share one template that holds the store's turn throughout, requests no downloads
 * and leaves out notes whose files cannot be read.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NotePreview.h"
#include "TovuCore/Notes/NoteRowSummary.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

namespace tovu {

namespace {

// The text of a note's file, its absence told as the note's.
std::string readText(const platform::BeneathRoot::Place& file, const std::filesystem::path& noteURL) {
    try {
        return file.readTextFile();
    } catch (const platform::FileError& error) {
        if (error.isMissing()) throw NoteError::missingFile(noteURL);
        throw;
    }
}

}  // namespace

std::string NoteStore::read(const NoteFile& note, const platform::CancellationToken& cancellation) const {
    // Checked before any file work and again after it, because a download may take long enough for
    // the caller to lose interest. The text is then dropped.
    cancellation.throwIfCancelled();
    const platform::BeneathRoot::Place file = placedNote(note, rootURL_);
    const std::filesystem::path& url = file.path();
    std::string text;
    switch (CloudFiles::presence(url)) {
        case CloudFiles::Presence::downloaded:
            text = readText(file, note.url);
            break;
        case CloudFiles::Presence::cloudOnly:
            text = downloadAndRead(file);
            break;
        case CloudFiles::Presence::absent:
            throw NoteError::missingFile(note.url);
    }
    cancellation.throwIfCancelled();
    return text;
}

std::string NoteStore::downloadAndRead(const platform::BeneathRoot::Place& file) {
    ensureDownloaded(file.path());
    return readText(file, file.path());
}

std::string NoteStore::downloadAndRead(const std::filesystem::path& url, const std::filesystem::path& inVaultAt) {
    // The root is made absolute and normalized first, so a relative path given by the caller does
    // not reach the placement check.
    const std::filesystem::path root = platform::standardizedPath(std::filesystem::absolute(inVaultAt));
    const auto file = placedIfThere(url, root);
    if (!file) throw NoteError::missingFile(url);
    return downloadAndRead(*file);
}

void NoteStore::ensureDownloaded(const std::filesystem::path& url) {
    // Returns at once for whatever is not cloud-only, so callers may use it before each read.
    if (!CloudFiles::isCloudOnly(url)) return;
    // The download handler brings the content down before it returns, or it does not come at all.
    CloudFiles::requestDownload(url);
    // The request returns nothing that is used here, so the file's state is looked at again to
    // learn whether the content came.
    if (CloudFiles::presence(url) != CloudFiles::Presence::downloaded) throw NoteError::missingFile(url);
}

// The result can be smaller than the input: three notes with one unreadable give two entries. When
// an id occurs twice, the later note's value replaces the earlier one. Only file errors are
// skipped; others end the whole batch.
template <typename Value, typename Make>
std::unordered_map<platform::Uuid, Value> NoteStore::batch(const std::vector<NoteFile>& notes, Make make) {
    Turn turn(turn_, feed_);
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
        // The front matter is split off first so that it does not show up in the preview.
        return NotePreview::previewText(NoteDocument::split(text).body, NoteRowSummary::previewLimit).text;
    });
}

std::unordered_map<platform::Uuid, NoteRowSummary> NoteStore::rowSummaries(const std::vector<NoteFile>& notes) {
    return batch<NoteRowSummary>(notes, [](const std::string& text) { return NoteRowSummary::make(text); });
}

std::unordered_map<platform::Uuid, std::string> NoteStore::bodies(const std::vector<NoteFile>& notes) {
    // Gives back the whole text of the file, front matter included.
    return batch<std::string>(notes, [](std::string text) { return text; });
}

}  // namespace tovu
