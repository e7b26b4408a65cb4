/*
 * Turns an audio path into embed details by narrowing it to a vault-relative folder, with the
 * presence and path checks placed before the session record is read.
 */
#include "TovuCore/Playback/RecordingEmbedLookup.h"

#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Vault/CloudFiles.h"

#include <string>

namespace tovu {

std::optional<RecordingEmbedDetails> recordingEmbedDetails(VaultStore& store, const std::filesystem::path& audio) {
    const auto folder = audio.parent_path();
    if (CloudFiles::presence(folder / MemoFile::metadata) == CloudFiles::Presence::absent) return std::nullopt;
    auto root = store.rootURL().lexically_normal().string();
    // Without the closing slash, a root of /notes would also accept the sibling /notes-old/a as
    // lying inside it.
    if (!root.ends_with('/')) root += '/';
    const auto path = folder.lexically_normal().string();
    if (!path.starts_with(root)) return std::nullopt;
    const auto relative = path.substr(root.size());
    if (!store.resolvedMemoDirectory(relative)) return std::nullopt;
    const auto session = store.memoSession(relative);
    if (!session) return std::nullopt;
    return RecordingEmbedDetails::load(*session);
}

}  // namespace tovu
