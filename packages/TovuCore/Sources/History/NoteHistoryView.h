#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovuCore/History/HistoryLineDiff.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuPlatform/dates/Calendar.h"

namespace tovu {

class NoteHistory;

// The version history sheet's model, without any toolkit: the versions of one note grouped by
// day, what restoring the selected one would change, and the restore itself, which the host
// performs. The window runs listing and previews off its main thread and hands the results to
// the apply steps on it; all state below belongs to the main thread.
class NoteHistoryView {
public:
    // Replaces the note's text with the given one; true when the note now has it.
    using Restore = std::function<bool(const std::string& text)>;
    using Entry = HistoryEntry;
    using Line = HistoryLineDiff::Line;

    struct Day {
        std::string title;
        std::vector<HistoryEntry> entries;
    };

    // A run of unchanged lines folded into one row; `id` is the position of the first line after it.
    struct Gap {
        int id = 0;
        int count = 0;
        friend bool operator==(const Gap&, const Gap&) = default;
    };

    // One row of the preview: a line of the diff, or a folded run.
    struct Row {
        std::variant<HistoryLineDiff::Line, Gap> content;

        // Lines keep their own id; gaps take the complement of theirs, so they never collide.
        int identity() const;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Preview {
        std::string entryID;
        std::string text;  // the version's whole text, which a restore writes back
        std::vector<Row> rows;
        int removed = 0;
        int restored = 0;
        friend bool operator==(const Preview&, const Preview&) = default;
    };

    // A preview, or the message of a version that could not be read.
    struct PreviewResult {
        std::optional<Preview> preview;
        std::optional<std::string> problem;
    };

    static constexpr int maximumRelistings = 20;
    static constexpr double relistingInterval = 3;  // seconds

    // `current` is the note's text when the sheet opens; it is never refreshed.
    NoteHistoryView(std::shared_ptr<NoteHistory> history, std::string path, std::string title, std::string current,
                    Restore restore, platform::Calendar calendar = platform::Calendar::current());

    const std::string& current() const { return current_; }
    // "Version History of “<title>”".
    std::string header() const;

    const std::optional<HistoryListing>& listing() const { return listing_; }
    const std::optional<std::string>& selection() const { return selection_; }
    const std::optional<Preview>& preview() const { return preview_; }
    bool isRestoring() const { return isRestoring_; }
    const std::optional<std::string>& problem() const { return problem_; }
    void select(std::optional<std::string> entryID) { selection_ = std::move(entryID); }
    void dismissProblem() { problem_.reset(); }

    const HistoryEntry* selected() const;
    // The preview shown for the selection, when it is ready.
    const Preview* selectedPreview() const;
    bool canRestore() const;
    // Whether the version holds the text the note has now ("Current" in its row).
    bool isCurrent(const HistoryEntry& entry) const { return entry.contentHash == currentHash_; }
    std::vector<Day> days() const;
    std::string dayTitle(Date date) const;
    std::string timeText(Date date) const;
    static std::string byline(const HistoryEntry& entry);
    std::string summary(const Preview& preview, const HistoryEntry& entry) const;
    static std::string downloadingText(int count);
    std::optional<std::string> emptyStateDetail() const;

    // Loading: any thread lists; the main thread applies, choosing the selection on the first
    // listing; while files download it lists again, three seconds apart, at most 20 more times.
    HistoryListing fetchListing() const;
    void applyListing(HistoryListing listing);
    bool shouldListAgain(int relistingsMade) const;

    // Previews: made on any thread from an entry; applied on the main thread unless the
    // selection has moved on meanwhile.
    PreviewResult makePreview(const HistoryEntry& entry) const;
    void applyPreview(PreviewResult result);

    // Restoring: the text to hand to the host (none when restoring is not possible now), then
    // its answer. Returns true when the sheet should close.
    std::optional<std::string> beginRestore();
    bool finishRestore(bool restored);
    const Restore& restore() const { return restore_; }

    // The diff of the current text against the version, with every changed line keeping two
    // unchanged lines of context on each side and longer unchanged runs folded.
    static Preview makePreview(std::string entryID, std::string_view current, std::string version);

private:
    std::shared_ptr<NoteHistory> history_;
    std::string path_;
    std::string title_;
    std::string current_;
    std::string currentHash_;
    Restore restore_;
    platform::Calendar calendar_;

    std::optional<HistoryListing> listing_;
    std::optional<std::string> selection_;
    std::optional<Preview> preview_;
    bool isRestoring_ = false;
    std::optional<std::string> problem_;
};

}  // namespace tovu
