#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "TovuMarkdown/Host/MarkdownEditorHost.h"

namespace tovu {

class VaultSession;

// Writes an editor's saves of one note through the note store's guarded write of a vault
// session, folding saves that follow each other into one write.
//
// Contract:
// - `save` may be called from any thread; writes happen on the saver's own thread, one at a time
//   and in the order of the saves, never on the caller's thread. (A thread of its own, not a
//   queue on the pool: the guarded write waits for the history's queue.) A save whose
//   `ifUnchangedFrom` is the text of the save held before it joins that one (the write names the
//   older expected text); any other starts a write of its own after it.
// - A held text is written once no newer save came for `quiet`, and at the latest `longest` after
//   the first save it holds. Each reply is called once, on the saver's thread, after its write.
// - `flush` writes what is held and returns once every save handed over is written. Destroying
//   the saver flushes too.
// - After writing a long text (256 KiB or more) the saver hands the free memory of every heap of
//   the process back to the system (malloc_trim) before it answers: the write's copies of the
//   text would otherwise stay with its thread's heap.
// - The guarded write keeps a file changed outside in a conflict copy first, with the cause
//   typing for the history. A note whose file is gone, or a write that throws, is kept in a rescue
//   note (the note's folder, else the vault root); the saver then saves to that note from then
//   on, and the reply is `failed` with a sentence that names it. A closed session saves into a
//   rescue note at once.
class VaultNoteSaver {
public:
    using Clock = std::chrono::steady_clock;

    VaultNoteSaver(const std::shared_ptr<VaultSession>& session, std::string notePath, Clock::duration quiet,
                   Clock::duration longest);
    ~VaultNoteSaver();
    VaultNoteSaver(const VaultNoteSaver&) = delete;
    VaultNoteSaver& operator=(const VaultNoteSaver&) = delete;

    void save(std::string text, std::string ifUnchangedFrom, MarkdownEditorHost::SaveReply reply);
    void flush();

    // The vault-relative path saves go to now (another one after a rescue).
    std::string notePath() const;

private:
    struct Held {
        std::string text;
        std::string expected;
        std::vector<MarkdownEditorHost::SaveReply> replies;
        Clock::time_point first;
    };

    void run();
    MarkdownEditorHost::SaveOutcome write(const Held& held);
    MarkdownEditorHost::SaveOutcome rescue(const std::string& text, const std::string& why);
    std::optional<std::filesystem::path> rescuedTo() const;

    const std::weak_ptr<VaultSession> session_;
    const std::filesystem::path root_;
    const Clock::duration quiet_;
    const Clock::duration longest_;
    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::string notePath_;
    std::optional<std::filesystem::path> rescuedTo_;  // the rescue note, once there is one
    std::deque<Held> held_;
    Clock::time_point due_;        // when the held saves are written
    std::uint64_t requested_ = 0;  // flushes asked for
    std::uint64_t written_ = 0;    // flushes done: everything held before them was written
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace tovu
