/*
 * Fills in the editor's host functions so that they work on one vault session. Functions that
 * touch the session go through a weak pointer and a shared guard, which turns a closed vault or an
 * exception into an empty answer. Loading, saving and watching exist only with a note and share
 * one saver, which knows the path the note has at the moment. Slow lookups run on the shared pool
 * and reply from there, the others answer on the caller's thread.
 */
#include "TovuViews/EditorHost/VaultEditorHost.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/Playback/RecordingEmbedDetails.h"
#include "TovuCore/Playback/RecordingEmbedLookup.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuViews/EditorHost/VaultNoteSaver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>
#include <utility>

namespace tovu {
namespace {

// How many completion rows the index is asked for at once.
constexpr std::int64_t completionLimit = 50;

// Runs `work` on the session while it is open; what it throws is logged and answers `fallback`.
template <class Result, class Work>
Result withSession(const std::weak_ptr<VaultSession>& weak, std::string_view what, Result fallback, Work&& work) {
    // The locked pointer keeps the session alive until `work` returns, even if its owner lets go
    // meanwhile. The fallback is also the answer for a session that is gone or closed, and nothing
    // is logged then.
    const auto session = weak.lock();
    if (!session || session->isClosed()) return fallback;
    try {
        return work(*session);
    } catch (const std::exception& error) {
        TovuLog::vault().error("The editor's {} failed: {}", platform::publicValue(std::string(what)),
                               platform::publicValue(error.what()));
        return fallback;
    }
}

// Built anew for each use, so that it works with the layout as it loads now and not with one
// remembered from when the host was made.
AttachmentStore attachments(VaultSession& session) {
    return AttachmentStore(session.rootURL(), session.layouts()->load(), session.attachmentIndex());
}

std::vector<MarkdownCompletionItem> completionItems(VaultSession& session,
                                                    const MarkdownCompletionContext::Match& match) {
    std::vector<MarkdownCompletionItem> items;
    // The index is asked in UTF-8, so the editor's query is converted first. A match that is
    // neither a wikilink nor a tag gives an empty list.
    const std::string query = platform::toUTF8(match.query);
    if (match.kind == MarkdownCompletionContext::Kind::wikilink) {
        for (const auto& entry : session.indexer()->noteIndex().completionsForTitle(query, completionLimit))
            items.emplace_back(entry.title);
    } else if (match.kind == MarkdownCompletionContext::Kind::tag) {
        for (auto& tag : session.indexer()->noteIndex().completionsForTag(query, completionLimit))
            items.emplace_back(std::move(tag));
    }
    return items;
}

// Whether a batch of the watcher names the note's file, or a folder it lies in (a folder moved or
// an overflow that asks to look at everything again).
bool namesNote(const std::vector<std::string>& paths, const std::filesystem::path& note) {
    const std::string file = note.string();
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        // The character after the prefix must be a slash, so that a sibling with a similar name
        // does not match. For the note /v/Notes/a.md the path /v/Notes matches, because index 8
        // holds the slash; /v/No is a prefix too, but index 5 holds a "t".
        return path == file || (file.size() > path.size() && file.starts_with(path) && file[path.size()] == '/');
    });
}

// The history keeps a text that came from outside as a version of its own, before the editor
// shows it and the next save replaces it.
void keepOutsideVersion(const std::weak_ptr<VaultSession>& weak, const std::filesystem::path& root,
                        const std::string& path) {
    // The result is not used by the caller: if the file cannot be read, the error is logged and
    // the editor still hears of the change.
    withSession(weak, "outside version", false, [&](VaultSession& open) {
        if (!open.history()->isCapturing()) return true;
        std::string text = platform::BeneathRoot(root).readFile(path);
        // Bytes that are not UTF-8 are no text the history could keep as a version, so they are
        // passed over.
        if (!platform::isWellFormedUTF8(text)) return false;
        open.history()->observedOutsideChange(text, path);
        return true;
    });
}

void bindNote(MarkdownEditorHost& host, const std::shared_ptr<VaultSession>& session, const std::string& notePath,
              VaultEditorSaving saving) {
    // Converts seconds with a fraction into the saver's clock ticks; 0.5 becomes 500 milliseconds.
    const auto seconds = [](double value) {
        return std::chrono::duration_cast<VaultNoteSaver::Clock::duration>(std::chrono::duration<double>(value));
    };
    // Owned jointly by the closures below. The saver ends with the last copy of them, and its
    // destructor writes what is still held.
    auto saver = std::make_shared<VaultNoteSaver>(session, notePath, seconds(saving.quiet), seconds(saving.longest));
    const std::filesystem::path root = session->rootURL();
    const std::weak_ptr<VaultSession> weak = session;
    // The path is asked of the saver on each load, because a rescue can move the note to another
    // file while the editor is open.
    host.load = [root, saver] {
        return MarkdownEditorHost::LoadedNote::fromBytes(platform::BeneathRoot(root).readFile(saver->notePath()));
    };
    host.save = [saver](std::string text, std::string ifUnchangedFrom, MarkdownEditorHost::SaveReply reply) {
        saver->save(std::move(text), std::move(ifUnchangedFrom), std::move(reply));
    };
    host.flushSaves = [saver] { saver->flush(); };
    host.watchChanges = [weak, root, saver](std::function<void()> changed) -> std::shared_ptr<void> {
        const auto open = weak.lock();
        // A null handle means that nothing is observed. A read-only session is not watched either.
        if (!open || open->isClosed() || open->isReadOnly()) return nullptr;
        // The session stores the observer, so the observer must not own the saver: otherwise the
        // saver and its thread would live on after the editor's host is gone.
        const std::weak_ptr<VaultNoteSaver> note = saver;
        return open->observeChanges(
            [weak, note, root, changed = std::move(changed)](const std::vector<std::string>& paths) {
                const auto current = note.lock();
                if (!current) return;
                const std::string path = current->notePath();
                if (!namesNote(paths, root / path)) return;
                // The order matters: `changed` may make the editor load the new text and save over
                // it, so the history must have its version by then.
                keepOutsideVersion(weak, root, path);
                changed();
            });
    };
}

}  // namespace

MarkdownEditorHost vaultEditorHost(const std::shared_ptr<VaultSession>& session, std::optional<std::string> notePath,
                                   MarkdownEditorHost links, VaultEditorSaving saving) {
    // What the program set in `links` is the starting point. The assignments below replace its
    // entries, and those not assigned here pass through unchanged.
    MarkdownEditorHost host = std::move(links);
    const std::weak_ptr<VaultSession> weak = session;
    if (notePath) bindNote(host, session, *notePath, saving);

    host.resolveNote = [weak](const std::string& name) {
        return withSession(weak, "note lookup", std::optional<std::filesystem::path>(),
                           [&](VaultSession& open) -> std::optional<std::filesystem::path> {
                               const auto entry = open.indexer()->noteIndex().resolveLink(name, std::nullopt);
                               // An entry without a path has no file to open, so it counts as not
                               // found.
                               if (!entry || !entry->relativePath) return std::nullopt;
                               return open.rootURL() / *entry->relativePath;
                           });
    };
    // Cleared explicitly, since `links` may have brought one along.
    host.knowsEveryNote = nullptr;

    host.resolveImage = [weak, notePath](const std::string& source) {
        return withSession(weak, "attachment lookup", std::optional<std::filesystem::path>(), [&](VaultSession& open) {
            // Held in a local variable so that the raw pointer handed to the lookup stays valid
            // until it returns.
            const auto index = open.attachmentIndex();
            return attachments(open).url(source, notePath, index.get());
        });
    };
    host.writeAttachment = [weak](const MarkdownAttachment& attachment) {
        return withSession(
            weak, "attachment writing", std::optional<std::string>(),
            [&](VaultSession& open) -> std::optional<std::string> {
                // The content is either the bytes themselves, which are written, or the path of a
                // file, which is copied. Only the last part of the stored path is returned, so a
                // file stored as files/a.png answers "a.png".
                const AttachmentStore store = attachments(open);
                const std::string stored =
                    std::holds_alternative<std::string>(attachment.content)
                        ? store.write(std::get<std::string>(attachment.content), attachment.preferredName)
                        : store.copy(std::get<std::filesystem::path>(attachment.content), attachment.preferredName);
                return std::filesystem::path(stored).filename().string();
            });
    };

    host.recognizesRecording = [weak](const std::filesystem::path& file) {
        // Cheap enough for the main thread: the folder is looked at, no record is read.
        return withSession(weak, "recording lookup", false, [&](VaultSession& open) {
            // Both must hold: the file lies below this vault's root, and its folder is that of a
            // recording. A recording of another vault is therefore not recognized.
            return platform::relativePathBelow(file, open.rootURL()).has_value() &&
                   RecordingEmbedDetails::recordingDirectory(file).has_value();
        });
    };
    host.describeRecording = [weak](const std::filesystem::path& file,
                                    std::function<void(std::optional<MarkdownRecordingEmbed>)> completion) {
        // The file and the completion are captured by value, because the caller's arguments may be
        // gone when the job runs. The completion is called on the pool's thread, with no value if
        // the vault has closed by then.
        platform::ThreadPool::shared().async([weak, file, completion = std::move(completion)] {
            completion(withSession(weak, "recording details", std::optional<MarkdownRecordingEmbed>(),
                                   [&](VaultSession& open) -> std::optional<MarkdownRecordingEmbed> {
                                       auto details = recordingEmbedDetails(*open.recordings(), file);
                                       if (!details) return std::nullopt;
                                       return MarkdownRecordingEmbed{
                                           std::move(details->fallbackTitle), std::move(details->detail),
                                           details->duration, std::move(details->peaks), std::move(details->status)};
                                   }));
        });
    };

    host.completions = [weak](const MarkdownCompletionContext::Match& match,
                              MarkdownEditorHost::CompletionReply reply) {
        // The match is copied for the same reason. Whether the vault is open is checked when the
        // job runs, not when it is queued, so a late job replies with an empty list.
        platform::ThreadPool::shared().async([weak, match, reply = std::move(reply)] {
            reply(withSession(weak, "completions", std::vector<MarkdownCompletionItem>(),
                              [&](VaultSession& open) { return completionItems(open, match); }));
        });
    };
    return host;
}

}  // namespace tovu
