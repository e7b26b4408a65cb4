/*
 * Rewrites wikilinks across the vault after notes or a folder have moved. The rewriteWikilinks
 * overloads describe the move as a narrowing predicate and a rewrite function, and linkPass lists
 * the notes, narrows them by index where it can, then reads and rewrites them one at a time. The
 * pass must start without the turn held for its whole length, as it takes one for each note.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/WikilinkCandidates.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/Files.h"

#include <algorithm>

namespace tovu {

void NoteStore::setLinkIndex(std::shared_ptr<const SearchIndex> index) {
    Turn turn(turn_, feed_);
    linkIndex_ = std::move(index);
}

std::shared_ptr<const SearchIndex> NoteStore::linkIndex() const {
    Turn turn(turn_, feed_);
    return linkIndex_;
}

WikilinkRewriteResult NoteStore::rewriteWikilinks(std::string_view from, std::string_view to,
                                                  const std::optional<std::unordered_set<platform::Uuid>>& in) {
    return rewriteWikilinks({Move{std::string(from), std::string(to)}}, in);
}

WikilinkRewriteResult NoteStore::rewriteWikilinks(const std::vector<Move>& moves,
                                                  const std::optional<std::unordered_set<platform::Uuid>>& in) {
    if (moves.empty()) {
        // linkPass, which normally resets the count, is not reached here.
        lastLinkPassReads_ = 0;
        return {};
    }
    std::string describing;
    std::unordered_set<std::string> alsoReading;
    for (const auto& move : moves) {
        if (!describing.empty()) describing += ", ";
        describing += move.from;
        // A note that changed folders is always read: its own relative links may need rewriting.
        if (note_paths::parent(move.from) != note_paths::parent(move.to)) alsoReading.insert(move.to);
    }
    const auto narrowing = [&moves](std::string_view link) {
        return std::any_of(moves.begin(), moves.end(),
                           [&](const Move& move) { return WikilinkRenamer::target(link, move.from); });
    };
    const auto rewrite = [&moves](std::string_view text, std::string_view notePath) {
        std::string result(text);
        // Moves apply in order, each to the result of the one before. After a move from "a" to
        // "b", a later move from "b" to "c" also catches the link just rewritten.
        for (const auto& move : moves) result = WikilinkRenamer::rewrite(result, move.from, move.to, notePath);
        return result;
    };
    return linkPass(describing, in, narrowing, alsoReading, rewrite);
}

WikilinkRewriteResult NoteStore::linkPass(std::string_view describing,
                                          const std::optional<std::unordered_set<platform::Uuid>>& in,
                                          const WikilinkCandidates::LinkPredicate& narrowing,
                                          const std::unordered_set<std::string>& alsoReading,
                                          const LinkRewrite& rewrite) {
    lastLinkPassReads_ = 0;
    // Listed in a turn of its own that ends before the loop, so notes may change or vanish before
    // they are reached.
    const std::vector<NoteFile> notes = listNotes(false);

    // The caller's selection wins. Otherwise the predicate narrows the notes with the store's
    // index, or with an existing one of the vault. If there is still no selection, every note is
    // read.
    std::optional<std::unordered_set<platform::Uuid>> selection = in;
    if (!selection && narrowing) {
        auto index = linkIndex();
        if (!index) index = WikilinkCandidates::existingIndex(rootURL_);
        selection = WikilinkCandidates::notes(narrowing, notes, index.get());
    }
    if (!selection) {
        TovuLog::vault().notice("Link pass for {} has no index to narrow it and reads every note",
                                platform::publicValue(describing));
    }

    WikilinkRewriteResult result;
    for (const auto& note : notes) {
        // The selection goes by note id, `alsoReading` by path. A note named in either is read.
        if (selection && !selection->contains(note.id) && !alsoReading.contains(note.relativePath)) continue;
        ++lastLinkPassReads_;
        // Other calls of the store wait for one note at a time, never for the whole pass.
        Turn turn(turn_, feed_);
        std::optional<platform::BeneathRoot::Place> file;
        std::filesystem::path url;
        std::string text;
        try {
            file.emplace(placed(note));
            url = file->path();
            if (CloudFiles::isCloudOnly(url)) {
                // Reading every note must not pull a whole vault down from the cloud.
                if (!selection) {
                    result.failures.push_back(note.relativePath);
                    continue;
                }
                try {
                    ensureDownloaded(url);
                } catch (const std::exception&) {
                    result.failures.push_back(note.relativePath);
                    continue;
                }
            }
            text = file->readTextFile();
        } catch (const platform::FileError&) {
            // A note that vanished or can't be read is passed over and appears in neither list.
            continue;
        }
        std::string rewritten = rewrite(text, note.relativePath);
        if (rewritten == text) continue;
        try {
            // Hands over the rewrite itself besides its result, so it can be applied to a text
            // other than the one read above. A false result leaves the note out of both lists.
            const auto again = [&](const std::string& current) { return rewrite(current, note.relativePath); };
            if (!rewriteNoteLocked(note, *file, text, std::move(rewritten), again)) continue;
        } catch (const std::exception& error) {
            result.failures.push_back(note.relativePath);
            TovuLog::vault().error("Updating links in {} after moving {} failed: {}",
                                   platform::publicValue(note.relativePath), platform::publicValue(describing),
                                   platform::publicValue(error.what()));
            continue;
        }
        result.rewritten.push_back(note.relativePath);
    }
    // Notes were visited in listing order, newest first; the results are given in path order.
    std::sort(result.rewritten.begin(), result.rewritten.end());
    std::sort(result.failures.begin(), result.failures.end());
    return result;
}

}  // namespace tovu
