#include "TovuMarkdownEditor/TextView/MarkdownHostedNote.h"

#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/log/Logger.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <chrono>
#include <exception>
#include <utility>

namespace tovu {

namespace {
const platform::Logger& log() {
    static const platform::Logger& instance = *new platform::Logger("app.tovu", "editor");
    return instance;
}
// Edits within this of the first one waiting become one save.
constexpr auto saveCoalescing = std::chrono::milliseconds(250);
}  // namespace

// What the host's late answers reach: the note while it lives, nothing after.
struct MarkdownHostedNote::Alive {
    MarkdownHostedNote* note;
};

// What the file should hold: the text the last save handed over, or the one loaded or taken in.
// The save queue reads and replaces it; the main thread only while no save is on its way.
struct MarkdownHostedNote::Saving {
    Locked<std::string> expected;
};

MarkdownHostedNote::MarkdownHostedNote(std::shared_ptr<const MarkdownEditorHost> host, platform::MainQueue& queue)
    : host_(std::move(host)), queue_(queue), saves_("app.tovu.editor.save") {
    MarkdownEditorHost::LoadedNote loaded = host_->load();
    session_ = std::make_shared<MarkdownEditorSession>(platform::toUTF16(loaded.text), platform::Uuid::random(), 0);
    readOnlyNotice_ = std::move(loaded.readOnlyNotice);
    saving_ = std::make_shared<Saving>();
    saving_->expected.withLock([&](std::string& expected) { expected = std::move(loaded.text); });
    alive_ = std::make_shared<Alive>(Alive{this});
    if (host_->watchChanges) {
        std::weak_ptr<Alive> weak = alive_;
        platform::MainQueue* main = &queue_;
        watch_ = host_->watchChanges([weak, main] {
            main->async([weak] {
                if (const auto alive = weak.lock()) alive->note->changedOnDisk();
            });
        });
    }
}

MarkdownHostedNote::~MarkdownHostedNote() {
    try {
        close();
    } catch (const std::exception& error) {
        log().error("The note's last saves failed: {}", platform::publicValue(error.what()));
    }
}

void MarkdownHostedNote::edited(const MarkdownEditTransaction&) {
    if (closed_ || saveScheduled_ || !host_->save) return;
    saveScheduled_ = true;
    std::weak_ptr<Alive> weak = alive_;
    // The keys typed meanwhile ride along: the whole text is taken once for them, not once a key
    // in the middle of typing.
    queue_.asyncAfter(saveCoalescing, [weak] {
        if (const auto alive = weak.lock()) alive->note->saveNow();
    });
}

void MarkdownHostedNote::saveNow() {
    if (closed_ || !saveScheduled_) return;
    saveScheduled_ = false;
    if (readOnlyNotice_) return;
    ++savesRunning_;
    std::weak_ptr<Alive> weak = alive_;
    platform::MainQueue* main = &queue_;
    const auto reply = [weak, main](std::optional<MarkdownEditorHost::SaveOutcome> outcome) {
        main->async([weak, outcome = std::move(outcome)] {
            if (const auto alive = weak.lock()) alive->note->answered(outcome);
        });
    };
    // Putting a megabyte together and converting it takes milliseconds: the main thread only takes
    // the snapshot, and the queue does the rest, in the order the saves were taken.
    saves_.async([snapshot = session_->sourceSnapshot(), saving = saving_, host = host_, reply] {
        try {
            std::string text = snapshot.utf8();
            // An outside change taken in comes back as an edit; it holds what the file holds already.
            auto previous = saving->expected.withLock([&](std::string& expected) -> std::optional<std::string> {
                if (text == expected) return std::nullopt;
                return std::exchange(expected, text);
            });
            if (!previous) return reply(std::nullopt);
            host->save(std::move(text), std::move(*previous), reply);
        } catch (const std::exception& error) {
            reply(MarkdownEditorHost::SaveOutcome{MarkdownEditorHost::SaveOutcome::Kind::failed, error.what()});
        }
    });
}

void MarkdownHostedNote::answered(const std::optional<MarkdownEditorHost::SaveOutcome>& outcome) {
    --savesRunning_;
    if (outcome && outcome->kind == MarkdownEditorHost::SaveOutcome::Kind::failed)
        log().error("Saving the note failed: {}", platform::publicValue(outcome->detail));
    if (outcome && onSave) onSave(*outcome);
    if (savesRunning_ == 0 && !saveScheduled_ && changedWhileSaving_) {
        changedWhileSaving_ = false;
        changedOnDisk();
    }
}

void MarkdownHostedNote::changedOnDisk() {
    if (closed_) return;
    if (saveScheduled_ || savesRunning_ > 0) {
        changedWhileSaving_ = true;
        return;
    }
    try {
        take(host_->load());
    } catch (const std::exception& error) {
        // Gone or unreadable: what is shown stays, and the next save says what became of it.
        log().info("The changed note could not be read: {}", platform::publicValue(error.what()));
    }
}

void MarkdownHostedNote::take(MarkdownEditorHost::LoadedNote loaded) {
    // No save is on its way (see changedOnDisk): the queue leaves `expected` alone meanwhile.
    const bool same = saving_->expected.withLock([&](const std::string& expected) { return loaded.text == expected; });
    if (same && loaded.readOnlyNotice == readOnlyNotice_) return;
    if (const auto edit = MarkdownExternalChange::edit(*session_->textStorage(), platform::toUTF16(loaded.text))) {
        // Without a view to take it, the text shown stays what the file held before, and so does
        // what the next save names: that save then keeps the outside text in a copy.
        if (!session_->applyExternalEdit || !session_->applyExternalEdit(edit->range, edit->replacement)) return;
    }
    saving_->expected.withLock([&](std::string& expected) { expected = std::move(loaded.text); });
    readOnlyNotice_ = std::move(loaded.readOnlyNotice);
    if (onReload) onReload();
}

void MarkdownHostedNote::close() {
    if (closed_) return;
    watch_.reset();
    if (saveScheduled_) saveNow();
    closed_ = true;
    // Every save taken reaches the host before the host is asked to write what it holds.
    saves_.sync([] {});
    if (host_->flushSaves) host_->flushSaves();
}

}  // namespace tovu
