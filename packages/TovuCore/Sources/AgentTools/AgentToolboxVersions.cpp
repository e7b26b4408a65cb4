// A note's saved versions: listing, reading, comparing and restoring them.
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/History/HistoryLineDiff.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {

using namespace AgentToolArguments;

namespace {

// Each tool here decodes its arguments, then calls versions to get a snapshot of the note together
// with its history listing. Listing formats those entries directly, while reading and restoring
// pick one entry by id prefix through version and load its text from history_. A comparison passes
// two texts to changes, which builds a short line diff, and a restore writes the old text back
// through writer_. The listing's newest-first order is relied on throughout and not sorted again
// here.
constexpr std::size_t versionCharacters = 60000;
// Counts added and removed lines only; context lines and gap marks come on top, so a diff can run
// past 400 lines.
constexpr int shownChangedLines = 400;

std::string trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Space separators other than line breaks, as a version id is trimmed.
std::string trimmedSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\v\f");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\v\f");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The note check uses the path the store reports in the snapshot, not the one passed in, so later
// steps and messages use that same path.
std::pair<VaultFileSnapshot, HistoryListing> AgentToolbox::versions(const std::string& path) const {
    auto snapshot = writer_->fileStore().snapshot(path, VaultFileStore::maximumAutomaticSnapshotBytes, false);
    if (!isNote(snapshot.path)) throw VersionError::notANote(snapshot.path);
    // Without a history the listing is empty, so callers test entries.empty() before touching
    // history_ and need no null check of their own.
    auto listing = history_ ? history_->listing(snapshot.path) : HistoryListing::empty();
    return {std::move(snapshot), std::move(listing)};
}

// Finds the one entry whose id starts with the given text, trimmed and lower-cased: " 3FA9C1" is
// looked up as "3fa9c1". No match and several matches are separate errors, so a prefix is never
// settled by picking the newest. The path serves only the error message.
HistoryEntry AgentToolbox::version(const std::string& id, const HistoryListing& listing, const std::string& path) {
    const auto wanted = platform::lowercased(trimmedSpaces(id));
    // Without a minimum, an empty id would be a prefix of every entry. Five characters are refused
    // even if they would match a single version.
    if (platform::graphemeCount(wanted) < 6) throw VersionError::unknownVersion(id, path);
    std::vector<const HistoryEntry*> matches;
    for (const auto& entry : listing.entries) {
        if (entry.id.starts_with(wanted)) matches.push_back(&entry);
    }
    if (matches.empty()) throw VersionError::unknownVersion(id, path);
    if (matches.size() > 1) throw VersionError::ambiguousVersion(id);
    return *matches.front();
}

// The twelve characters shown are enough to be passed back to version, which asks for six.
std::string AgentToolbox::describe(const HistoryEntry& entry) const {
    return entry.id.substr(0, 12) + " (" + timestamp(entry.date, timeZone()) + ", " + std::string(label(entry.cause)) +
           ")";
}

std::string AgentToolbox::changes(std::string_view from, std::string_view to, const std::string& heading) {
    if (from == to) return heading + ": the texts are identical.";
    const auto lines = HistoryLineDiff::lines(from, to);
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::vector<bool> shownLine(lines.size(), false);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].kind == HistoryLineDiff::Line::Kind::same) continue;
        (lines[index].kind == HistoryLineDiff::Line::Kind::restored ? added : removed) += 1;
        // Index 0 is handled apart because subtracting one from an unsigned zero would wrap round;
        // the upper bound stops at the last line.
        for (std::size_t near = index == 0 ? 0 : index - 1; near <= std::min(index + 1, lines.size() - 1); ++near) {
            shownLine[near] = true;
        }
    }
    std::vector<std::string> output{heading + ": " + std::to_string(added) + " lines added, " +
                                    std::to_string(removed) + " removed."};
    int changedWritten = 0;
    std::optional<std::size_t> previous;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!shownLine[index]) continue;
        const auto kind = lines[index].kind;
        if (kind != HistoryLineDiff::Line::Kind::same) {
            // Tested before counting, so the 400th change is still written and the 401st ends the
            // output. The totals in the heading cover all changes regardless.
            if (changedWritten == shownChangedLines) {
                output.emplace_back("[more changes not shown]");
                break;
            }
            ++changedWritten;
        }
        if (previous && index > *previous + 1) output.emplace_back("\xE2\x80\xA6");
        const char* marker = kind == HistoryLineDiff::Line::Kind::same      ? " "
                             : kind == HistoryLineDiff::Line::Kind::removed ? "-"
                                                                            : "+";
        output.push_back(std::string(marker) + " " + lines[index].text);
        previous = index;
    }
    std::string text;
    for (const auto& line : output) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string AgentToolbox::runListVersions(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<VersionListArguments>(call);
    // A missing limit becomes 20, zero or a negative number becomes 1, and 500 becomes 100.
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(arguments.limit.value_or(20), 1, 100));
    const auto [snapshot, listing] = versions(arguments.path);
    const auto current = HistoryHash::hex(platform::repairedUTF8(snapshot.data));
    // The revision is given here because runRestoreVersion needs one as its expected_revision.
    std::vector<std::string> lines{shown(snapshot.path, turnID) + " expected_revision=" + snapshot.revision.rawValue};
    if (listing.entries.empty()) {
        lines.emplace_back("No saved versions yet.");
    } else {
        lines.emplace_back("Versions, newest first:");
        const auto zone = timeZone();
        for (std::size_t index = 0; index < listing.entries.size() && index < limit; ++index) {
            const auto& entry = listing.entries[index];
            auto line = entry.id.substr(0, 12) + " " + timestamp(entry.date, zone) + " " +
                        std::string(label(entry.cause)) + " on " + entry.deviceName + ", " +
                        std::to_string(entry.byteCount) + " bytes";
            // Several entries can carry this mark, since the same content may have been saved more
            // than once.
            if (entry.contentHash == current) line += " \xE2\x80\x94 matches the note now";
            lines.push_back(std::move(line));
        }
        // With 57 entries and a limit of 20, this reports 37.
        if (listing.entries.size() > limit) {
            lines.push_back("[" + std::to_string(listing.entries.size() - limit) +
                            " older versions not shown; raise limit to see them]");
        }
    }
    // Stands outside the branch above, so it also appears when no version is listed yet.
    if (listing.filesDownloading >= 1) {
        lines.push_back("[" + std::to_string(listing.filesDownloading) +
                        " history files from other devices are still downloading; their versions will appear later]");
    }
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string AgentToolbox::runReadVersion(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<VersionArguments>(call);
    const auto [snapshot, listing] = versions(arguments.path);
    const auto shownPath = shown(snapshot.path, turnID);
    // Checked before the lookup, so a note without versions gets its own error and not one about
    // an unknown id.
    if (listing.entries.empty()) throw VersionError::noHistory(shownPath);
    const auto entry = version(arguments.version, listing, shownPath);
    const auto text = history_->text(entry);
    const auto compareWith = trimmedBlanks(arguments.compare_with.value_or(""));
    if (compareWith.empty()) {
        // Cut by grapheme, so a character made of several code points is not split. The sizes
        // compared below are in bytes, and differ exactly when something was cut off.
        const auto kept = platform::graphemePrefix(text, versionCharacters);
        auto answer = "Version " + describe(entry) + " of " + shownPath + ":\n\n" + std::string(kept);
        if (kept.size() < text.size()) answer += "\n\n[version truncated at 60000 characters]";
        return answer;
    }
    const auto keyword = platform::lowercased(compareWith);
    if (keyword == "current") {
        return changes(text, platform::repairedUTF8(snapshot.data),
                       "Changes in " + shownPath + " from version " + describe(entry) + " to the note now");
    }
    if (keyword == "previous") {
        // Newest first means the next position holds the older neighbour. An entry in last place
        // has none, which is answered as plain text and not thrown.
        const auto position = std::find(listing.entries.begin(), listing.entries.end(), entry);
        if (position == listing.entries.end() || position + 1 == listing.entries.end()) {
            return "Version " + describe(entry) + " is the oldest saved version of " + shownPath +
                   "; nothing came before it.";
        }
        const auto& before = *(position + 1);
        return changes(
            history_->text(before), text,
            "Changes in " + shownPath + " from version " + describe(before) + " to version " + describe(entry));
    }
    // Anything that is not a keyword is taken as a version id, under the same prefix rules as the
    // first one.
    const auto other = version(compareWith, listing, shownPath);
    // Always from the older to the newer; on equal dates the requested version counts as newer.
    const bool otherIsNewer = entry.date < other.date;
    const auto& older = otherIsNewer ? entry : other;
    const auto& newer = otherIsNewer ? other : entry;
    // Only the other version is loaded, as the requested text is already at hand. The same flag
    // orders texts and entries, so the heading agrees with the diff's direction.
    const auto olderText = otherIsNewer ? text : history_->text(other);
    const auto newerText = otherIsNewer ? history_->text(other) : text;
    return changes(olderText, newerText,
                   "Changes in " + shownPath + " from version " + describe(older) + " to version " + describe(newer));
}

std::string AgentToolbox::runRestoreVersion(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<VersionRestoreArguments>(call);
    const auto [snapshot, listing] = versions(arguments.path);
    const auto shownPath = shown(snapshot.path, turnID);
    if (listing.entries.empty()) throw VersionError::noHistory(shownPath);
    const auto entry = version(arguments.version, listing, shownPath);
    const auto text = history_->text(entry);
    // The caller's revision is passed on, not that of the snapshot just taken, which would hide
    // any change made since the caller last looked at the note.
    const auto result = writer_->writeFile(snapshot.path, text, VaultFileRevision{arguments.expected_revision}, turnID,
                                           VersionCause::restore);
    previewIfNote(result.path, AgentNotePreview::Change::updated, result.lineChange, turnID);
    return "Restored " + shownPath + " to version " + describe(entry) +
           ". New revision: " + (result.revision ? result.revision->rawValue : std::string("unknown")) + ".";
}

}  // namespace tovu
