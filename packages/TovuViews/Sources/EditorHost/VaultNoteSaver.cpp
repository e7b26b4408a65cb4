#include "TovuViews/EditorHost/VaultNoteSaver.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/NoteStore/NoteError.h"
#include "TovuCore/NoteStore/NoteRescue.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace tovu {
namespace {

// A write of a long note reads and copies it whole several times over on this thread (the file
// checked against the text, the history's version, the index's reading of it and the full-text
// table's pages), much of it in small blocks the allocator carves from this thread's own heap and
// keeps once they are freed: tens of megabytes for a note of ten, held for good. A write of a text
// this long gives them back; the walk over the heaps costs milliseconds, against the write's
// hundreds.
constexpr std::size_t longText = std::size_t{256} << 10;
void giveBackWhatWritingTook() { malloc_trim(0); }

}  // namespace

using SaveOutcome = MarkdownEditorHost::SaveOutcome;

VaultNoteSaver::VaultNoteSaver(const std::shared_ptr<VaultSession>& session, std::string notePath,
                               Clock::duration quiet, Clock::duration longest)
    : session_(session), root_(session->rootURL()), quiet_(quiet), longest_(longest), notePath_(std::move(notePath)) {
    writer_ = std::thread([this] {
        // A write also re-reads the note into the index and history: in a long note a burst of
        // milliseconds that must never take a core from the window's keys. On Linux a nice value
        // belongs to the calling thread.
        ::setpriority(PRIO_PROCESS, 0, 10);
        run();
    });
}

VaultNoteSaver::~VaultNoteSaver() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The writer writes what is held before it ends.
    writer_.join();
}

std::string VaultNoteSaver::notePath() const {
    std::lock_guard guard(mutex_);
    return notePath_;
}

std::optional<std::filesystem::path> VaultNoteSaver::rescuedTo() const {
    std::lock_guard guard(mutex_);
    return rescuedTo_;
}

void VaultNoteSaver::save(std::string text, std::string ifUnchangedFrom, MarkdownEditorHost::SaveReply reply) {
    const auto now = Clock::now();
    {
        std::lock_guard guard(mutex_);
        if (!held_.empty() && held_.back().text == ifUnchangedFrom) {
            held_.back().text = std::move(text);
        } else {
            held_.push_back({std::move(text), std::move(ifUnchangedFrom), {}, now});
        }
        if (reply) held_.back().replies.push_back(std::move(reply));
        due_ = std::min(now + quiet_, held_.front().first + longest_);
    }
    changed_.notify_all();
}

void VaultNoteSaver::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++requested_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return written_ >= ticket; });
}

void VaultNoteSaver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (held_.empty() && written_ < requested_) {
            written_ = requested_;
            changed_.notify_all();
        }
        const bool due = !held_.empty() && (stopping_ || written_ < requested_ || Clock::now() >= due_);
        if (!due) {
            if (stopping_) return;
            if (held_.empty())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, due_);
            continue;
        }
        const std::uint64_t flushing = requested_;
        std::deque<Held> writing;
        writing.swap(held_);
        lock.unlock();
        std::vector<std::pair<std::vector<MarkdownEditorHost::SaveReply>, SaveOutcome>> answers;
        std::size_t longest = 0;
        for (Held& held : writing) {
            answers.emplace_back(std::move(held.replies), write(held));
            longest = std::max(longest, held.text.size());
        }
        writing.clear();
        if (longest >= longText) giveBackWhatWritingTook();
        for (const auto& [replies, outcome] : answers) {
            for (const auto& reply : replies) reply(outcome);
        }
        lock.lock();
        if (held_.empty()) written_ = std::max(written_, flushing);
        changed_.notify_all();
    }
}

SaveOutcome VaultNoteSaver::write(const Held& held) {
    const std::string path = notePath();
    const auto session = session_.lock();
    if (!session || session->isClosed()) return rescue(held.text, "The vault was closed.");
    try {
        const auto notes = session->notes();
        const auto note = notes->noteAtRelativePath(path);
        if (!note) throw NoteError::missingFile(root_ / path);
        const auto outcome = notes->write(held.text, *note, held.expected, VersionCause::typing);
        if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange)
            return {SaveOutcome::Kind::wroteOverOutsideChange, outcome.conflictCopy};
        return {};
    } catch (const std::exception& error) {
        TovuLog::vault().error("Saving {} from the editor failed: {}", platform::privateValue(path),
                               platform::publicValue(error.what()));
        return rescue(held.text, error.what());
    }
}

SaveOutcome VaultNoteSaver::rescue(const std::string& text, const std::string& why) {
    const std::filesystem::path note = root_ / notePath();
    try {
        std::filesystem::path kept;
        if (const auto earlier = rescuedTo()) {
            // The rescue note is this saver's own: without a store it is replaced directly.
            platform::writeFileAtomically(*earlier, text);
            kept = *earlier;
        } else {
            kept =
                NoteRescue::rescue(text, note.stem().string(), std::vector{note.parent_path(), root_}, Date::now()).url;
            std::lock_guard guard(mutex_);
            rescuedTo_ = kept;
            if (const auto inside = platform::relativePathBelow(kept, root_)) notePath_ = *inside;
        }
        return {SaveOutcome::Kind::failed,
                why + " The text was kept in “" + kept.filename().string() + "”, where it is saved from now on."};
    } catch (const std::exception& error) {
        return {SaveOutcome::Kind::failed, why + " Keeping the text elsewhere failed too: " + error.what()};
    }
}

}  // namespace tovu
