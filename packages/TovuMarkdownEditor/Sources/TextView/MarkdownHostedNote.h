#pragma once

#include "TovuMarkdown/Host/MarkdownEditorHost.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovu {

// One note the editor shows through its host's load, save and change notice: it loads the note
// into an editor session, saves what the user changes through the host, and takes a change made
// outside into the shown text as one edit while nothing of the user's waits to be saved.
//
// Contract:
// - Main thread only; answers of the host that come on other threads are brought to `queue`, and
//   dropped once the note is gone.
// - Every save names the text the one before it handed over (the loaded text for the first), so
//   the host's guarded write can tell a file changed outside and keep that version first. Edits
//   within a quarter of a second of the first one waiting become one save, so that the note's
//   text is taken whole once for them rather than once a key.
// - A save costs the main thread a snapshot of the text (MarkdownSourceSnapshot); the text is put
//   together, compared with the last one and handed to the host's `save` on a serial queue of the
//   note's own, so saves reach the host one at a time and in the order they were taken, never on
//   the main thread, and a later one never overtakes an earlier one.
// - A note whose file is not UTF-8 text loads read-only (`readOnlyNotice` says why): nothing is
//   saved from it, whatever is typed.
// - A change on disk arriving while a save is waiting or running is looked at again once the last
//   save is answered: by then the file holds the user's text (a conflict copy holding the other)
//   or something newer, which is then taken in.
// - Destroying it, or `close()`, hands over what is left, waits until the queue handed every save
//   to the host and then until the host wrote them all.
class MarkdownHostedNote {
public:
    // Loads the note; throws what the host's `load` throws. The host needs `load`; without `save`
    // the note is shown but never saved.
    MarkdownHostedNote(std::shared_ptr<const MarkdownEditorHost> host, platform::MainQueue& queue);
    ~MarkdownHostedNote();
    MarkdownHostedNote(const MarkdownHostedNote&) = delete;
    MarkdownHostedNote& operator=(const MarkdownHostedNote&) = delete;

    const std::shared_ptr<MarkdownEditorSession>& session() const { return session_; }
    bool isEditable() const { return !readOnlyNotice_; }
    const std::optional<std::string>& readOnlyNotice() const { return readOnlyNotice_; }

    // The editor view's onEdit: schedules a save of the session's text.
    void edited(const MarkdownEditTransaction& transaction);
    // The host said the file changed: takes the new text in when no save is waiting.
    void changedOnDisk();
    // Hands over what is left and waits for every save; nothing is saved afterwards.
    void close();

    // Told of each save's outcome.
    std::function<void(const MarkdownEditorHost::SaveOutcome&)> onSave;
    // Told after a change on disk was taken in, or whenever `isEditable` changed.
    std::function<void()> onReload;

private:
    struct Alive;
    struct Saving;

    void saveNow();
    // A save handed over was answered, or (none) was dropped as the text the file holds already.
    void answered(const std::optional<MarkdownEditorHost::SaveOutcome>& outcome);
    void take(MarkdownEditorHost::LoadedNote loaded);

    std::shared_ptr<const MarkdownEditorHost> host_;
    platform::MainQueue& queue_;
    std::shared_ptr<MarkdownEditorSession> session_;
    std::optional<std::string> readOnlyNotice_;
    // What the save queue keeps: the text the last save handed over, or the loaded one.
    std::shared_ptr<Saving> saving_;
    platform::SerialQueue saves_;
    bool saveScheduled_ = false;
    int savesRunning_ = 0;
    bool changedWhileSaving_ = false;
    bool closed_ = false;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<void> watch_;
};

}  // namespace tovu
