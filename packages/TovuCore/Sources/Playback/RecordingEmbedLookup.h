#pragma once

#include "TovuCore/Playback/RecordingEmbedDetails.h"

#include <filesystem>
#include <optional>

namespace tovu {

class VaultStore;

// What the card of a recording embedded in a note shows, for the audio file the embed names: the
// details of the session in the file's folder, when that folder is a session folder of the
// store's vault (directly in one of its recordings folders) holding a record that reads. None for
// a file elsewhere, in a folder below a session folder, or beside no "transcript.json" (then no
// record is read). Reads the record through the store, then loads the details outside it (audio
// may be decoded): run it off the main thread.
std::optional<RecordingEmbedDetails> recordingEmbedDetails(VaultStore& store, const std::filesystem::path& audio);

}  // namespace tovu
