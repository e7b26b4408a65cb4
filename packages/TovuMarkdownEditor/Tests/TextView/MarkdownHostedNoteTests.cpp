#include "TovuMarkdownEditor/TextView/MarkdownHostedNote.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using SaveOutcome = MarkdownEditorHost::SaveOutcome;

// A host whose file is a string: saves are recorded as they arrive and answered later, in order,
// from a thread of its own, each after a short random wait; a save can be held until released.
class FakeNoteHost {
public:
    explicit FakeNoteHost(std::string file) : file_(std::move(file)) {
        replier_ = std::thread([this] { reply(); });
    }
    ~FakeNoteHost() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        replier_.join();
    }

    struct Save {
        std::string text, ifUnchangedFrom;
        bool onMainThread = false;
    };

    std::shared_ptr<const MarkdownEditorHost> host() {
        auto host = std::make_shared<MarkdownEditorHost>();
        host->load = [this] {
            std::lock_guard guard(mutex_);
            return MarkdownEditorHost::LoadedNote{file_, std::nullopt};
        };
        host->save = [this](std::string text, std::string ifUnchangedFrom, MarkdownEditorHost::SaveReply reply) {
            std::unique_lock lock(mutex_);
            saves_.push_back({text, ifUnchangedFrom, platform::isMainThread()});
            changed_.notify_all();
            // A slow disk: the save waits here until the test lets it go (at most a while).
            if (holding_) released_ = changed_.wait_for(lock, 20s, [&] { return !holding_; });
            file_ = std::move(text);
            pending_.push_back(std::move(reply));
            changed_.notify_all();
        };
        host->flushSaves = [this] {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return pending_.empty() && !replying_; });
            flushedAfter_ = saves_.size();
        };
        return host;
    }

    std::vector<Save> saves() {
        std::lock_guard guard(mutex_);
        return saves_;
    }
    std::size_t flushedAfter() {
        std::lock_guard guard(mutex_);
        return flushedAfter_;
    }
    void setFile(std::string text) {
        std::lock_guard guard(mutex_);
        file_ = std::move(text);
    }
    void hold() {
        std::lock_guard guard(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Whether a held save was let go by the test rather than by the wait running out.
    bool releasedInTime() {
        std::lock_guard guard(mutex_);
        return released_;
    }
    bool waitForSaves(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return saves_.size() >= count; });
    }

private:
    void reply() {
        std::mt19937 random(5);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;
            auto answer = std::move(pending_.front());
            pending_.pop_front();
            replying_ = true;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            if (answer) answer(SaveOutcome{});
            lock.lock();
            replying_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string file_;
    std::vector<Save> saves_;
    std::deque<MarkdownEditorHost::SaveReply> pending_;
    bool replying_ = false, holding_ = false, released_ = true, stopping_ = false;
    std::size_t flushedAfter_ = 0;
    std::thread replier_;
};

// A note of some size, so that putting its text together takes a moment on the save queue.
std::string longNote() {
    std::string text = "# Notes\n\n";
    for (int i = 0; text.size() < 300'000; ++i)
        text += "Paragraph " + std::to_string(i) + " of the note, with words.\n\n";
    return text;
}

class HostedNote : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};

    static void type(MarkdownHostedNote& note, platform::Utf16Range range, std::u16string_view text) {
        note.session()->textStorage()->replaceCharacters(range, text);
        note.edited({});
    }
    static std::string shown(const MarkdownHostedNote& note) {
        return platform::toUTF8(MarkdownTableBlocks::markdownSource(*note.session()->textStorage()));
    }
    // Lets the coalescing time pass and runs what falls due on the main thread.
    void letSavesGo() {
        clock->advance(300ms);
        queue.runDue();
    }
    void runMainQueueUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            queue.runDue();
            std::this_thread::sleep_for(1ms);
        }
        queue.runDue();
    }
};

// Saves taken one after another while the earlier ones are still being put together, written and
// answered: each reaches the host in the order taken, never on the main thread, names the text of
// the one before it, holds the text shown when it was taken, and closing hands over the last edit
// (its quarter second not yet passed) before the host is asked to write what it holds.
TEST_F(HostedNote, SavesReachTheHostInTheOrderTakenAndClosingHandsOverTheLast) {
    const std::string loaded = longNote();
    FakeNoteHost file(loaded);
    std::vector<std::string> taken;
    int answers = 0;
    {
        MarkdownHostedNote note(file.host(), queue);
        note.onSave = [&](const SaveOutcome& outcome) {
            EXPECT_EQ(outcome.kind, SaveOutcome::Kind::written);
            ++answers;
        };
        std::mt19937 random(11);
        for (int round = 0; round < 40; ++round) {
            for (int key = 0; key < 3; ++key) {
                const auto length = note.session()->textStorage()->length();
                const auto at = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(length));
                if (random() % 4 == 0)
                    type(note, {at, 1}, u"");
                else
                    type(note, {at, 0}, round % 5 == 0 ? u"\u00e9\U0001F600" : u"k");
            }
            // Keys that put back what the last save held save nothing.
            if (taken.empty() || shown(note) != taken.back()) taken.push_back(shown(note));
            letSavesGo();
        }
        type(note, {0, 0}, u"last ");
        taken.push_back(shown(note));
        note.close();
        EXPECT_EQ(file.flushedAfter(), taken.size());
    }
    const auto saves = file.saves();
    ASSERT_EQ(saves.size(), taken.size());
    for (std::size_t i = 0; i < saves.size(); ++i) {
        EXPECT_EQ(saves[i].text, taken[i]) << i;
        EXPECT_EQ(saves[i].ifUnchangedFrom, i == 0 ? loaded : taken[i - 1]) << i;
        EXPECT_FALSE(saves[i].onMainThread) << i;
    }
    EXPECT_LE(answers, static_cast<int>(saves.size()));
}

// A save that hangs in the host (a slow or stuck disk) leaves typing alone: the keys go on, the
// next save waits behind it, an outside change heard meanwhile waits for both, and once the disk
// answers everything arrives in order.
TEST_F(HostedNote, ASaveThatHangsInTheHostNeverHoldsUpTyping) {
    FakeNoteHost file("first line\n");
    MarkdownHostedNote note(file.host(), queue);
    int reloads = 0;
    note.onReload = [&] { ++reloads; };
    file.hold();
    type(note, {0, 0}, u"a");
    letSavesGo();
    ASSERT_TRUE(file.waitForSaves(1));
    type(note, {1, 0}, u"b");
    letSavesGo();
    note.changedOnDisk();
    EXPECT_EQ(reloads, 0);
    type(note, {2, 0}, u"c");
    EXPECT_EQ(shown(note), "abcfirst line\n");
    file.release();
    note.close();
    EXPECT_TRUE(file.releasedInTime()) << "the main thread waited for the host's save";
    const auto saves = file.saves();
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].text, "afirst line\n");
    EXPECT_EQ(saves[1].text, "abfirst line\n");
    EXPECT_EQ(saves[2].text, "abcfirst line\n");
    EXPECT_EQ(saves[2].ifUnchangedFrom, "abfirst line\n");
}

// An edit undone before its save is taken saves nothing, and leaves no save counted as on its way:
// a change on disk after it is taken into the shown text at once.
TEST_F(HostedNote, AnEditUndoneBeforeItsSaveSavesNothingAndAnOutsideChangeIsTakenIn) {
    FakeNoteHost file("one\n");
    MarkdownHostedNote note(file.host(), queue);
    int reloads = 0;
    note.onReload = [&] { ++reloads; };
    auto storage = note.session()->textStorage();
    note.session()->applyExternalEdit = [storage](platform::Utf16Range range, const std::u16string& text) {
        storage->replaceCharacters(range, text);
        return true;
    };
    type(note, {0, 0}, u"x");
    type(note, {0, 1}, u"");
    letSavesGo();
    file.setFile("one\ntwo\n");
    runMainQueueUntil([&] {
        note.changedOnDisk();
        return reloads > 0;
    });
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(shown(note), "one\ntwo\n");
    note.close();
    EXPECT_TRUE(file.saves().empty());
}

}  // namespace
}  // namespace tovu
