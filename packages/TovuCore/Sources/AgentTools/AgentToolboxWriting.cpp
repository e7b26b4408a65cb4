// The tools that change the vault, all through the writer, and the link carrying of note moves.
#include "TovuCore/AgentTools/AgentToolbox.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/AgentTools/AgentToolArguments.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/WikilinkCandidates.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tovu {

using namespace AgentToolArguments;
using FileChange = AgentVaultWriter::FileChange;

namespace {

// Carries out the tool calls that create, edit, copy, move and delete, answering each with a
// sentence for the model. Expected revisions pass from the arguments to the writer, and the new
// revision comes back in the answer after an edit or a write, or "unknown" if the writer gives
// none. Moves, alone or in a batch, go through applyCarryingWikilinks, which works out the notes
// that may link to a moved one. It hands the writer a callback to wikilinkRewrites, so the link
// changes join the same batch. Some refusals return as "tool_error" text, while others are thrown.
std::string revisionText(const std::optional<VaultFileRevision>& revision) {
    return revision ? revision->rawValue : "unknown";
}

// Why a create_note title cannot name a note, or none. A title is a name, never a path: ".."
// pieces would climb out of the folder (they are taken out, but the model meant something else),
// and a name that begins with a dot once made a file name would be hidden, which only Tovu's own
// files are.
std::optional<std::string> titleRefusal(const std::string& title) {
    // Splits on both kinds of slash and tests whole pieces, trimmed of whitespace: "a/ .. " is
    // refused, while "a..b" passes.
    std::size_t start = 0;
    // The bound is inclusive so that an empty last piece is visited too. The loop still ends,
    // because after the last piece start is one past the size: for "ab", end is 2 and start
    // becomes 3.
    while (start <= title.size()) {
        auto end = title.find_first_of("/\\", start);
        if (end == std::string::npos) end = title.size();
        if (platform::trimming(std::string_view(title).substr(start, end - start),
                               platform::CharacterClass::whitespace) == "..") {
            return "tool_error: the title \"" + title +
                   "\" is not allowed: a title names a note and cannot be a path, and \"..\" would lead out of "
                   "the folder; give a plain title and put the folder in \"folder\"";
        }
        start = end + 1;
    }
    // Comes after the scan, so "../x" is answered with the message about paths and not the one
    // about hidden files.
    if (NoteFileName::sanitize(title).starts_with('.')) {
        return "tool_error: the title \"" + title +
               "\" is not allowed: a note whose name begins with a dot would be a hidden file; give a title "
               "that begins with a letter or digit";
    }
    return std::nullopt;
}

}  // namespace

// A refused title returns before the writer is called, so nothing is written. The answer names the
// path in the writer's result, not one built from the title.
std::string AgentToolbox::runCreateNote(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<CreateArguments>(call);
    if (auto refusal = titleRefusal(arguments.title)) return std::move(*refusal);
    const auto result = writer_->createNote(arguments.title, arguments.body, arguments.folder.value_or(""), turnID);
    recordPreview(result.note, AgentNotePreview::Change::created, result.lineChange, turnID);
    return "Created " + shown(result.note.relativePath, turnID) + ".";
}

// The model may name the note loosely, so resolve turns its text into an existing note and the
// writer gets that note's relative path. A note that cannot be found is answered with a hint to
// use create_note, and nothing is created here.
std::string AgentToolbox::runAppendToNote(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<AppendArguments>(call);
    const auto note = resolve(arguments.note);
    if (!note)
        return "tool_error: there is no note called " + shownPathInMessage(arguments.note) +
               "; use create_note instead";
    const auto result = writer_->appendToNote(note->relativePath, arguments.text, turnID);
    recordPreview(result.note, AgentNotePreview::Change::updated, result.lineChange, turnID);
    return "Added to " + shown(note->relativePath, turnID) + ".";
}

// The path may be that of a file that is not a note, hence previewIfNote where the note tools call
// recordPreview directly. The returned revision can serve as the expected_revision of a following
// edit.
std::string AgentToolbox::runEditFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<EditArguments>(call);
    const auto result = writer_->editFile(arguments.path, arguments.old_text, arguments.new_text,
                                          VaultFileRevision{arguments.expected_revision}, turnID);
    previewIfNote(result.path, AgentNotePreview::Change::updated, result.lineChange, turnID);
    return "Edited " + shown(result.path, turnID) + ". New revision: " + revisionText(result.revision) + ".";
}

std::string AgentToolbox::runWriteFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<WriteArguments>(call);
    // A missing revision stays empty all the way to the writer and is not replaced by a made-up
    // value.
    std::optional<VaultFileRevision> expected;
    if (arguments.expected_revision) expected = VaultFileRevision{*arguments.expected_revision};
    const auto result = writer_->writeFile(arguments.path, arguments.content, expected, turnID);
    // Whether the preview says updated or created follows from the presence of an expected
    // revision, not from the writer's result.
    previewIfNote(result.path, expected ? AgentNotePreview::Change::updated : AgentNotePreview::Change::created,
                  result.lineChange, turnID);
    return "Wrote " + shown(result.path, turnID) + ". New revision: " + revisionText(result.revision) + ".";
}

std::string AgentToolbox::runCreateDirectory(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<RequiredPathArguments>(call);
    (void)writer_->createDirectory(arguments.path, turnID);
    return "Created directory " + shown(arguments.path, turnID) + ".";
}

// Goes straight to the writer without the wikilink step: the source stays where it is, so links to
// it still have their target.
std::string AgentToolbox::runCopyFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<FileMoveArguments>(call);
    (void)writer_->copyFile(arguments.source, arguments.destination, VaultFileRevision{arguments.expected_revision},
                            turnID);
    return "Copied " + shown(arguments.source, turnID) + " to " + shown(arguments.destination, turnID) + ".";
}

// Sent as a batch of one so that links to a moved note are rewritten along with the move. The list
// of notes rewritten is dropped here, unlike in runApplyFileChanges.
std::string AgentToolbox::runMoveFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<FileMoveArguments>(call);
    (void)applyCarryingWikilinks(
        {FileChange::move(arguments.source, arguments.destination, VaultFileRevision{arguments.expected_revision})},
        turnID);
    return "Moved " + shown(arguments.source, turnID) + " to " + shown(arguments.destination, turnID) + ".";
}

std::string AgentToolbox::runDeleteFile(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<DeleteArguments>(call);
    (void)writer_->deleteFile(arguments.path, VaultFileRevision{arguments.expected_revision}, turnID);
    return "Deleted " + shown(arguments.path, turnID) + ".";
}

// Translates the entries into changes, applies them as one batch, then matches results to entries
// by position for the previews.
std::string AgentToolbox::runApplyFileChanges(const AgentToolCall& call, const platform::Uuid& turnID) {
    const auto arguments = decode<ApplyArguments>(call);
    // An empty list, a missing field and an unknown type all give this same error, which names the
    // tool.
    const auto unreadable = [&] { return AgentToolError::unreadableArguments(call.name); };
    if (arguments.changes.empty()) throw unreadable();
    // Keeps a change together with the preview it should lead to; an empty preview means none is
    // recorded.
    struct Planned {
        FileChange change;
        std::optional<AgentNotePreview::Change> preview;
    };
    // Every entry is checked before anything is written, so a bad one anywhere changes nothing.
    std::vector<Planned> planned;
    for (const auto& entry : arguments.changes) {
        // Returns a reference into arguments, which outlives the loop. Presence is all it tests,
        // so an empty new_text, which deletes the old text, is accepted.
        const auto need = [&](const std::optional<std::string>& value) -> const std::string& {
            if (!value) throw unreadable();
            return *value;
        };
        if (entry.type == "edit") {
            planned.push_back({FileChange::edit(need(entry.path), need(entry.old_text), need(entry.new_text),
                                                VaultFileRevision{need(entry.expected_revision)}),
                               AgentNotePreview::Change::updated});
        } else if (entry.type == "write") {
            // Write is the one type with an optional revision; edit, copy, move and delete throw
            // without it.
            std::optional<VaultFileRevision> expected;
            if (entry.expected_revision) expected = VaultFileRevision{*entry.expected_revision};
            planned.push_back({FileChange::write(need(entry.path), need(entry.content), expected),
                               expected ? AgentNotePreview::Change::updated : AgentNotePreview::Change::created});
        } else if (entry.type == "create_directory") {
            planned.push_back({FileChange::createDirectory(need(entry.path)), std::nullopt});
        } else if (entry.type == "copy") {
            planned.push_back({FileChange::copy(need(entry.source), need(entry.destination),
                                                VaultFileRevision{need(entry.expected_revision)}),
                               AgentNotePreview::Change::updated});
        } else if (entry.type == "move") {
            planned.push_back({FileChange::move(need(entry.source), need(entry.destination),
                                                VaultFileRevision{need(entry.expected_revision)}),
                               AgentNotePreview::Change::updated});
        } else if (entry.type == "delete") {
            planned.push_back(
                {FileChange::remove(need(entry.path), VaultFileRevision{need(entry.expected_revision)}), std::nullopt});
        } else {
            throw unreadable();
        }
    }
    // The order must stay that of planned, since results are paired with previews by index below.
    std::vector<FileChange> changes;
    for (const auto& each : planned) changes.push_back(each.change);
    const auto applied = applyCarryingWikilinks(changes, turnID);

    std::string paths;
    for (std::size_t index = 0; index < applied.results.size(); ++index) {
        const auto& result = applied.results[index];
        if (index < planned.size() && planned[index].preview) {
            previewIfNote(result.path, *planned[index].preview, result.lineChange, turnID);
        }
        if (!paths.empty()) paths += ", ";
        paths += shown(result.path, turnID);
    }
    // The count covers the requested changes only; notes rewritten for their links are listed
    // apart.
    auto text = "Applied " + std::to_string(applied.results.size()) + " file changes: " + paths + ".";
    if (!applied.carriedInto.empty()) {
        std::string carried;
        for (const auto& path : applied.carriedInto) {
            if (!carried.empty()) carried += ", ";
            carried += shown(path, turnID);
        }
        text += " Carried wikilinks to the moved notes in: " + carried + ".";
    }
    return text;
}

// --- Moves that carry wiki links ---

AgentToolbox::CarriedChanges AgentToolbox::applyCarryingWikilinks(const std::vector<FileChange>& changes,
                                                                  const platform::Uuid& turnID) {
    // Only moves from one note path to another count as renames. A move with any other kind of
    // path at either end is still applied, but starts no link rewriting.
    std::vector<Rename> renames;
    for (const auto& change : changes) {
        if (change.kind == FileChange::Kind::move && isNote(change.path) && isNote(change.destination)) {
            renames.push_back({change.path, change.destination});
        }
    }
    // Without renames the batch goes directly to the writer, sparing the listing of the whole
    // vault.
    if (renames.empty()) return {writer_->applyFileChanges(changes, turnID), {}};

    // Listed before the writer runs, so these are the paths from before the batch; the loop below
    // brings them up to date.
    const auto notes = listEveryNote();
    const auto index = linkIndex();
    std::vector<std::string> sources;
    for (const auto& rename : renames) sources.push_back(rename.source);
    const auto linking = WikilinkCandidates::notes(sources, notes, index.get());
    std::vector<std::string> candidates;
    for (const auto& note : notes) {
        // No result at all means the linking notes are unknown and every note is kept, whereas an
        // empty set keeps none.
        if (!linking || linking->contains(note.id)) candidates.push_back(note.relativePath);
    }
    // Follow the candidates through the batch, so each names its file as it will be afterwards.
    for (const auto& change : changes) {
        // Changes must be followed in batch order. Writing a.md and then moving it to b.md first
        // adds a.md, then renames it to b.md; the other way round, a.md would remain as a name the
        // file no longer has.
        switch (change.kind) {
            case FileChange::Kind::edit:
            case FileChange::Kind::write:
                // The new text may hold links that the lookup above could not know of, so the file
                // is added even if it was not a candidate.
                candidates.push_back(change.path);
                break;
            case FileChange::Kind::createDirectory:
                break;
            case FileChange::Kind::copy:
                // The copy is a new file that brings along the links of its source.
                candidates.push_back(change.destination);
                break;
            case FileChange::Kind::move:
                std::replace(candidates.begin(), candidates.end(), change.path, change.destination);
                break;
            case FileChange::Kind::delete_:
                std::erase(candidates, change.path);
                break;
        }
    }
    // Each note once, where it first comes: without an index every note of the vault is a candidate.
    std::vector<std::string> paths;
    // Holds views into the strings of candidates, so that vector must not change while this set is
    // in use.
    std::unordered_set<std::string_view> kept;
    for (const auto& path : candidates) {
        if (isNote(path) && kept.insert(path).second) paths.push_back(path);
    }
    // Starts the count of note reads afresh for this batch, before the callback can add to it.
    state_.withLock([](State& state) { state.renameBodyReads = 0; });
    // The callback captures paths and renames by reference, so it may run only during this call.
    // It reads notes under their names after the batch, so the writer has to run it once the
    // requested changes are in place.
    auto results = writer_->applyFileChanges(changes, turnID, [&] { return wikilinkRewrites(paths, renames); });
    CarriedChanges carried;
    // Results for the requested changes come first and those of the rewrites follow: with 3
    // changes and 5 results, the last 2 are notes that had links carried into them.
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (index < changes.size()) {
            carried.results.push_back(std::move(results[index]));
        } else {
            carried.carriedInto.push_back(results[index].path);
        }
    }
    return carried;
}

// Reads each candidate, runs its text through the renames and returns a change for those whose
// text came out different.
std::vector<FileChange> AgentToolbox::wikilinkRewrites(const std::vector<std::string>& paths,
                                                       const std::vector<Rename>& renames) {
    std::vector<FileChange> rewrites;
    for (const auto& path : paths) {
        state_.withLock([](State& state) { ++state.renameBodyReads; });
        VaultFileSnapshot snapshot;
        try {
            snapshot = writer_->fileStore().snapshot(path, VaultFileStore::maximumAutomaticSnapshotBytes, true);
        } catch (const VaultFileStore::StoreError& error) {
            // A candidate that vanished has no links left to carry; any other failure undoes the batch.
            if (error.code() == VaultFileStore::StoreErrorCode::missing) continue;
            throw;
        }
        // A note that is not valid UTF-8 is left as it is, links included, and does not stop the
        // batch.
        if (!platform::isWellFormedUTF8(snapshot.data)) continue;
        auto text = snapshot.data;
        // Each rename works on the result of the one before, in batch order. With a.md moved to
        // b.md and then b.md to c.md, a link to a.md is carried on to c.md.
        for (const auto& rename : renames)
            text = WikilinkRenamer::rewrite(text, rename.source, rename.destination, path);
        // Unchanged notes yield no change, so they are neither rewritten nor reported as carried
        // into.
        if (text != snapshot.data) {
            // The bytes read here are the prior text the batch keeps: the file is not read again.
            snapshot.path = path;
            rewrites.push_back(FileChange::rewrite(std::move(snapshot), std::move(text)));
        }
    }
    return rewrites;
}

}  // namespace tovu
