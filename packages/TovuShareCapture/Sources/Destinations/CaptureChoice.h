#pragma once

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuShareCapture/Capture/SharedCapture.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

enum class CaptureMode { newNote, folder, note };

// The note a choice adds to: today's note (whose path only the caller knows) or a given path.
class CaptureNoteTarget {
public:
    static CaptureNoteTarget todaysNote() { return CaptureNoteTarget(std::nullopt); }
    static CaptureNoteTarget path(std::string path) { return CaptureNoteTarget(std::move(path)); }
    bool isTodaysNote() const { return !path_; }
    const std::optional<std::string>& pathValue() const { return path_; }
    friend bool operator==(const CaptureNoteTarget&, const CaptureNoteTarget&) = default;

private:
    explicit CaptureNoteTarget(std::optional<std::string> path) : path_(std::move(path)) {}
    std::optional<std::string> path_;
};

// Where captures go, as the user last chose it. A choice keeps its folder and note whatever its
// mode, so switching back restores them.
struct CaptureChoice {
    CaptureMode mode = CaptureMode::newNote;
    std::optional<std::string> folder;
    std::optional<CaptureNoteTarget> note;
    std::optional<platform::Uuid> vaultID;

    // Checked against the current destination list: a choice for another vault, or a folder or
    // note no longer offered, falls back to a new note at the vault root. Never fails.
    CaptureChoice resolved(const std::optional<SharedCaptureDestinations>& against, bool offersTodaysNote) const;
    // The capture destination the choice names; none when it names no usable target.
    std::optional<SharedCaptureDestination> destination(const std::optional<std::string>& todaysNotePath) const;

    friend bool operator==(const CaptureChoice&, const CaptureChoice&) = default;
};

std::string_view modeText(CaptureMode mode);
// Compact JSON with "mode" and the present fields in order. Reading throws nlohmann's errors.
std::string encodeCaptureChoice(const CaptureChoice& choice);
CaptureChoice decodeCaptureChoice(std::string_view json);

// Keeps a choice in a user-defaults store under one key; the share window's and the quick
// capture's live in the application group's suite. The last save wins.
class CaptureChoiceMemory {
public:
    static constexpr std::string_view shareSheetKey = "shareSheetCaptureChoice";
    static constexpr std::string_view quickCaptureKey = "quickCaptureChoice";

    CaptureChoiceMemory(std::shared_ptr<platform::UserDefaults> defaults, std::string key)
        : defaults_(std::move(defaults)), key_(std::move(key)) {}
    // None without a group or when its suite cannot be opened.
    static std::optional<CaptureChoiceMemory> open(std::string_view key, const std::optional<std::string>& appGroup);
    static std::optional<CaptureChoiceMemory> shareSheet();
    static std::optional<CaptureChoiceMemory> quickCapture();

    const std::string& key() const { return key_; }
    // None when nothing is stored, it is no bytes, or they do not decode.
    std::optional<CaptureChoice> load() const;
    // Never fails to its caller; a choice that cannot be stored leaves the old one.
    void save(const CaptureChoice& choice) const;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
};

// Picks and orders a destination list's folders and notes for a picker: for a query, entries
// whose key begins with it, then those where it begins a word, then the rest that contain it,
// ignoring letter case and accents; for no query, the remembered entry and the recent ones.
namespace CaptureSearch {
std::vector<std::string> folders(const SharedCaptureDestinations& in, std::string_view matching,
                                 const std::optional<std::string>& remembered, std::size_t limit);
std::vector<SharedCaptureDestinations::Note> notes(const SharedCaptureDestinations& in, std::string_view matching,
                                                   const std::optional<std::string>& remembered, std::size_t limit);
}  // namespace CaptureSearch

}  // namespace tovu
