#pragma once

#include "TovuCore/History/HistoryVersion.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// A vault's note history as the note store reaches it: the history keeps the text a write
// replaces and follows notes that move. The history installs how it is found; until it does, the
// store records no versions.
class NoteStoreHistory {
public:
    using Lookup = std::function<std::shared_ptr<NoteStoreHistory>(const std::filesystem::path& vaultRoot)>;

    virtual ~NoteStoreHistory() = default;

    // Keeps `text` as a version of the note at `path` before an application change, waiting for
    // it to be kept. Throws the history's error.
    virtual void recordBeforeChange(std::string_view text, std::string_view path) = 0;
    // Told what is on disk before a guarded write: `current`, when it differs from `expected`,
    // is kept as a version caused from outside. Never fails.
    virtual void willWrite(std::string_view path, std::optional<std::string_view> current, std::string_view expected) = 0;
    // Told after a save. Never fails.
    virtual void didWrite(std::string_view path, std::string_view text, VersionCause cause) = 0;
    // Each note at `from` is now at `to` and keeps its versions. Returns at once; never fails.
    virtual void notesMoved(const std::vector<std::pair<std::string, std::string>>& moves) = 0;

    // The history's process-wide switch and its lookup of a vault's one history.
    static void install(Lookup lookup, std::function<bool()> isCaptureEnabled);

    // The vault's history when versions are being captured: the switch is read before and after
    // the lookup, so a history switched off meanwhile is not used. Null otherwise.
    static std::shared_ptr<NoteStoreHistory> capturing(const std::filesystem::path& vaultRoot);
};

}  // namespace tovu
