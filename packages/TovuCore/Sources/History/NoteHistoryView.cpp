/*
 * Holds the state for browsing one note's versions, previewing the selected one and restoring it.
 * fetchListing and makePreview read from the history and change nothing here; applyListing and
 * applyPreview store what they returned. The first listing picks a selection, a preview is then
 * made for that entry, and only with a matching preview does beginRestore hand out the text to put
 * back. finishRestore must follow to allow another restore.
 */
#include "TovuCore/History/NoteHistoryView.h"

#include <unordered_set>

#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/dates/DateFormatter.h"

namespace tovu {

namespace {

std::string lineCount(int count) { return count == 1 ? "1 line" : std::to_string(count) + " lines"; }

}  // namespace

// The hash is computed from the member current_, since the parameter has been moved from by then.
// current_ must therefore stay declared before currentHash_.
NoteHistoryView::NoteHistoryView(std::shared_ptr<NoteHistory> history, std::string path, std::string title,
                                 std::string current, Restore restore, platform::Calendar calendar)
    : history_(std::move(history)),
      path_(std::move(path)),
      title_(std::move(title)),
      current_(std::move(current)),
      currentHash_(HistoryHash::hex(current_)),
      restore_(std::move(restore)),
      calendar_(std::move(calendar)) {}

std::string NoteHistoryView::header() const { return "Version History of \u201c" + title_ + "\u201d"; }

// The pointer leads into listing_ and is invalid once applyListing stores a new listing. It is
// null when the selected id is not in the present listing.
const HistoryEntry* NoteHistoryView::selected() const {
    if (!listing_ || !selection_) {
        return nullptr;
    }
    for (const HistoryEntry& entry : listing_->entries) {
        if (entry.id == *selection_) {
            return &entry;
        }
    }
    return nullptr;
}

// A preview left over from an earlier selection stays in preview_ but is not returned, because its
// entry id no longer matches.
const NoteHistoryView::Preview* NoteHistoryView::selectedPreview() const {
    const HistoryEntry* entry = selected();
    return entry != nullptr && preview_ && preview_->entryID == entry->id ? &*preview_ : nullptr;
}

bool NoteHistoryView::canRestore() const {
    const HistoryEntry* entry = selected();
    return entry != nullptr && !isRestoring_ && selectedPreview() != nullptr && !isCurrent(*entry);
}

// Only neighbours are compared, so this relies on the listing being sorted by date; out of order,
// one day would appear twice.
std::vector<NoteHistoryView::Day> NoteHistoryView::days() const {
    std::vector<Day> days;
    if (!listing_) {
        return days;
    }
    for (const HistoryEntry& entry : listing_->entries) {
        std::string title = dayTitle(entry.date);
        if (days.empty() || days.back().title != title) {
            days.push_back({std::move(title), {}});
        }
        days.back().entries.push_back(entry);
    }
    return days;
}

std::string NoteHistoryView::dayTitle(Date date) const {
    const Date now = Date::now();
    if (calendar_.isSameDay(date, now)) {
        return "Today";
    }
    // One second before today's start lies in yesterday even when a clock change makes a day 23 or
    // 25 hours long, which subtracting 24 hours from now would not ensure.
    if (calendar_.isSameDay(date, calendar_.startOfDay(now).addingSeconds(-1))) {
        return "Yesterday";
    }
    return platform::DateFormatter::fromSkeleton("yMMMd", calendar_.localeIdentifier(), calendar_.timeZone())
        .string(date);
}

std::string NoteHistoryView::timeText(Date date) const {
    return platform::DateFormatter::fromSkeleton("jm", calendar_.localeIdentifier(), calendar_.timeZone()).string(date);
}

// A named collaborator is shown alone, without cause or device. Without a name the cause's label
// is used, followed by the device if it is another one.
std::string NoteHistoryView::byline(const HistoryEntry& entry) {
    if (entry.cause == VersionCause::collaborator && entry.by && !entry.by->empty()) {
        return *entry.by;
    }
    std::string text(label(entry.cause));
    if (!entry.isThisDevice) {
        text += " \u00b7 " + entry.deviceName;
    }
    return text;
}

std::string NoteHistoryView::summary(const Preview& preview, const HistoryEntry& entry) const {
    std::string text = dayTitle(entry.date) + ", " + timeText(entry.date) + ". ";
    if (isCurrent(entry)) {
        return text + "This is the note as it is now.";
    }
    if (preview.removed != 0 || preview.restored != 0) {
        return text + "Restoring brings back " + lineCount(preview.restored) + " and removes " +
               lineCount(preview.removed) + ".";
    }
    return text + "Same text as now.";
}

std::string NoteHistoryView::downloadingText(int count) {
    if (count == 1) {
        return "1 file of versions from another device is downloading.";
    }
    return std::to_string(count) + " files of versions from other devices are downloading.";
}

std::optional<std::string> NoteHistoryView::emptyStateDetail() const {
    if (listing_ && listing_->filesDownloading >= 1) {
        return downloadingText(listing_->filesDownloading);
    }
    return std::nullopt;
}

HistoryListing NoteHistoryView::fetchListing() const { return history_->listing(path_); }

// Selects an entry only for the first listing and only if nothing is selected, so listing again
// while files download does not take the reader's choice away.
void NoteHistoryView::applyListing(HistoryListing listing) {
    const bool first = !listing_.has_value();
    listing_ = std::move(listing);
    if (!first || selection_) {
        return;
    }
    // The first version that differs from the note as it is now; else the newest.
    for (const HistoryEntry& entry : listing_->entries) {
        if (!isCurrent(entry)) {
            selection_ = entry.id;
            return;
        }
    }
    if (!listing_->entries.empty()) {
        selection_ = listing_->entries.front().id;
    }
}

// The caller keeps the count; the limit ends the repeats when a download never finishes.
bool NoteHistoryView::shouldListAgain(int relistingsMade) const {
    return listing_ && listing_->filesDownloading >= 1 && relistingsMade < maximumRelistings;
}

// A failed read becomes a message instead of an exception, so the result carries either a preview
// or a problem.
NoteHistoryView::PreviewResult NoteHistoryView::makePreview(const HistoryEntry& entry) const {
    try {
        return {makePreview(entry.id, current_, history_->text(entry)), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string("This version could not be read: ") + error.what()};
    }
}

void NoteHistoryView::applyPreview(PreviewResult result) {
    if (result.problem) {
        problem_ = std::move(result.problem);
        return;
    }
    // A preview made for a row that is no longer selected is dropped, as a cancelled run is.
    if (result.preview && selection_ == result.preview->entryID) {
        preview_ = std::move(result.preview);
    }
}

// canRestore has already established that preview_ holds the selected version, so it can be
// dereferenced. The flag makes a second call return nothing until finishRestore clears it.
std::optional<std::string> NoteHistoryView::beginRestore() {
    if (!canRestore()) {
        return std::nullopt;
    }
    isRestoring_ = true;
    return preview_->text;
}

bool NoteHistoryView::finishRestore(bool restored) {
    isRestoring_ = false;
    if (!restored) {
        problem_ = "The note could not be changed right now. Nothing was lost; try again.";
    }
    return restored;
}

int NoteHistoryView::Row::identity() const {
    if (const auto* line = std::get_if<HistoryLineDiff::Line>(&content)) {
        return line->id;
    }
    // A gap shares its id with the line after it, so the bits are flipped to keep them apart: gap
    // 0 becomes -1 and gap 5 becomes -6, while lines count from 0 up.
    return ~std::get<Gap>(content).id;
}

NoteHistoryView::Preview NoteHistoryView::makePreview(std::string entryID, std::string_view current,
                                                      std::string version) {
    using Kind = HistoryLineDiff::Line::Kind;
    const std::vector<HistoryLineDiff::Line> lines = HistoryLineDiff::lines(current, version);
    std::unordered_set<int> context;
    for (const auto& line : lines) {
        if (line.kind != Kind::same) {
            for (int offset = -2; offset <= 2; ++offset) {
                // Near the ends this adds ids such as -1 that match no line and have no effect.
                context.insert(line.id + offset);
            }
        }
    }
    Preview preview{std::move(entryID), std::move(version), {}, 0, 0};
    int hidden = 0;
    for (const auto& line : lines) {
        // An empty context means nothing changed; all lines are then shown instead of one gap
        // hiding the whole text.
        const bool shown = line.kind != Kind::same || context.empty() || context.contains(line.id);
        if (!shown) {
            ++hidden;
            continue;
        }
        if (hidden > 0) {
            preview.rows.push_back({Gap{line.id, hidden}});
            hidden = 0;
        }
        preview.rows.push_back({line});
        preview.removed += line.kind == Kind::removed ? 1 : 0;
        preview.restored += line.kind == Kind::restored ? 1 : 0;
    }
    if (hidden > 0) {
        // The closing gap has no line after it, so it takes the line count as its id, one past the
        // last line.
        preview.rows.push_back({Gap{static_cast<int>(lines.size()), hidden}});
    }
    return preview;
}

}  // namespace tovu
