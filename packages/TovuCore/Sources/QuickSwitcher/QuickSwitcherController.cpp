/*
 * Keeps the switcher's state on the main thread: a changed query lays out new rows from the
 * current search, and an activation closes the switcher before the host hears of the row.
 * Background work takes two paths, one reading the other vaults' notes and one building a title
 * index, and both return through the main queue. A load that brings different notes raises a
 * revision, which makes the build inputs differ and starts a new build. A finished build replaces
 * the search and refreshes the rows if the switcher is showing. Presenting starts both paths but
 * waits for neither, so it shows what is already at hand.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherController.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <exception>

namespace tovu {
namespace {

std::vector<QuickSwitcherNote> notesOf(const std::vector<NoteFile>& files, const std::string& vaultID) {
    std::vector<QuickSwitcherNote> notes;
    notes.reserve(files.size());
    for (const auto& file : files) notes.push_back({vaultID, file.relativePath, file.title, file.modifiedAt});
    return notes;
}

}  // namespace

std::shared_ptr<QuickSwitcherController> QuickSwitcherController::make(platform::UserDefaults& defaults) {
    return make(defaults, Scheduling{nullptr, {}});
}

std::shared_ptr<QuickSwitcherController> QuickSwitcherController::make(platform::UserDefaults& defaults,
                                                                       Scheduling scheduling) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr before weak_from_this can give background work a usable pointer.
    return std::shared_ptr<QuickSwitcherController>(new QuickSwitcherController(defaults, std::move(scheduling)));
}

// Keeps a reference to the defaults for later saves, so the store must outlive the controller.
QuickSwitcherController::QuickSwitcherController(platform::UserDefaults& defaults, Scheduling scheduling)
    : recents_(QuickSwitcherRecents::load(defaults)), defaults_(defaults), scheduling_(std::move(scheduling)) {
    if (scheduling_.mainQueue == nullptr) scheduling_.mainQueue = &platform::MainQueue::shared();
    if (!scheduling_.background)
        scheduling_.background = [](platform::Work work) { platform::ThreadPool::shared().async(std::move(work)); };
}

void QuickSwitcherController::setText(std::string text) {
    // Compared before the move takes `text` away. The assignment still runs for an equal text, so
    // willChange is called either way.
    const bool differs = text != text_;
    assign(text_, std::move(text));
    if (!differs) return;
    assign(highlighted_, 0);
    refreshRows();
}

void QuickSwitcherController::setHighlighted(int index) { assign(highlighted_, index); }

void QuickSwitcherController::setShowsNumbers(bool shows) { assign(showsNumbers_, shows); }

void QuickSwitcherController::present() {
    assign(highlighted_, 0);
    assign(showsNumbers_, false);
    // setText refreshes only on a difference, so a query that is already empty needs the direct
    // call: the recents or the current note may have changed since the last layout.
    if (!text_.empty()) {
        setText("");
    } else {
        refreshRows();
    }
    assign(isPresented_, true);
    // A counter instead of a flag, so presenting an open switcher again still changes the
    // published value.
    assign(focusRequests_, focusRequests_ + 1);
    // The build goes first, with the other vaults' notes loaded so far; the load after it starts a
    // second build only if it brings different notes.
    rebuildIfNeeded();
    refreshOtherVaults();
}

void QuickSwitcherController::dismiss() {
    if (!isPresented_) return;
    assign(isPresented_, false);
    assign(showsNumbers_, false);
    setText("");
}

void QuickSwitcherController::toggle() {
    if (isPresented_) {
        dismiss();
    } else {
        present();
    }
}

void QuickSwitcherController::escape() {
    if (!text_.empty()) {
        setText("");
    } else {
        dismiss();
    }
}

void QuickSwitcherController::moveHighlight(int step) {
    if (rows_.empty()) return;
    const auto count = static_cast<long long>(rows_.size());
    // Adding count lifts a negative remainder back into range: with 5 rows, highlight 0 and step
    // -1, (-1 % 5 + 5) % 5 is 4. The sum is taken in long long so that a large step cannot
    // overflow.
    const long long moved = ((static_cast<long long>(highlighted_) + step) % count + count) % count;
    assign(highlighted_, static_cast<int>(moved));
}

void QuickSwitcherController::activateHighlighted(QuickSwitcherOpening opening) {
    // setHighlighted stores whatever index it is given, so the range is checked here.
    if (highlighted_ < 0 || static_cast<std::size_t>(highlighted_) >= rows_.size()) return;
    activate(rows_[static_cast<std::size_t>(highlighted_)], opening);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the copy outlives the rows dismissing replaces
void QuickSwitcherController::activate(QuickSwitcherRow row, QuickSwitcherOpening opening) {
    // The row is a copy: dismissing clears the text, which lays out new rows.
    dismiss();
    // By now an open switcher is closed and its text cleared, so the host may present it again
    // from here.
    if (onActivate) onActivate(row, opening);
}

void QuickSwitcherController::activateNumber(int number) {
    if (number < 1 || number > 9 || static_cast<std::size_t>(number) > rows_.size()) return;
    activate(rows_[static_cast<std::size_t>(number - 1)], QuickSwitcherOpening::here);
}

void QuickSwitcherController::createFromQuery() {
    const auto trimmed = platform::trimming(text_, platform::CharacterClass::whitespaceAndNewlines);
    // Tested after trimming, so a ">" behind leading spaces creates nothing either.
    if (trimmed.empty() || trimmed.starts_with('>')) return;
    // The row gets its own copy of the text before activate runs, because dismissing clears text_.
    activate(QuickSwitcherRow::create(std::string(trimmed)), QuickSwitcherOpening::here);
}

std::optional<std::string> QuickSwitcherController::vaultName(const std::string& vaultID) const {
    if (!sources_ || !sources_->vaultName) return std::nullopt;
    return sources_->vaultName(vaultID);
}

void QuickSwitcherController::recordOpened(const std::string& vaultID, const std::string& relativePath) {
    const QuickSwitcherKey key{vaultID, relativePath};
    if (!recents_.keys.empty() && recents_.keys.front() == key) return;
    recents_.record(key);
    recents_.save(defaults_);
}

void QuickSwitcherController::recordMoved(const std::string& vaultID, const std::string& from, const std::string& to) {
    recents_.move({vaultID, from}, {vaultID, to});
    recents_.save(defaults_);
}

// Lower numbers come first. emplace keeps an entry that exists, so the active vault stays at 0
// when the list names it again: with B active and vaults A, B, C the result is B 0, A 1, C 3.
QuickSwitcherSearch::VaultOrder QuickSwitcherController::vaultOrder() const {
    QuickSwitcherSearch::VaultOrder order;
    if (!sources_) return order;
    if (const auto active = sources_->activeVaultID()) order.emplace(*active, 0);
    const auto vaults = sources_->vaultIDs();
    for (std::size_t place = 0; place < vaults.size(); ++place)
        order.emplace(vaults[place], static_cast<int>(place) + 1);
    return order;
}

void QuickSwitcherController::refreshRows() {
    using platform::CharacterClass;
    const bool commandMode = text_.starts_with('>');
    const std::string noteQuery = commandMode ? std::string() : text_;
    // A query of spaces counts as not typed, though it is not empty: it gets the short list, but
    // the recents fallback below needs a truly empty query.
    const bool typed = !platform::trimming(noteQuery, CharacterClass::whitespace).empty();
    const std::optional<QuickSwitcherKey> current = sources_ ? sources_->currentNote() : std::nullopt;
    // A copy, so leaving out the current note does not touch the recents that get saved.
    QuickSwitcherRecents ranking = recents_;
    if (current && noteQuery.empty()) std::erase(ranking.keys, *current);

    std::vector<QuickSwitcherMatch> matches;
    if (commandMode) {
        // Command mode lists no notes.
    } else if (search_) {
        // Set on every refresh, since the active vault or the vault list may have changed since
        // the index was built.
        search_->vaultOrder = vaultOrder();
        // Nine for an untyped query, one more than is shown, so that dropping the current note
        // below can still leave eight.
        matches = search_->results(noteQuery, ranking, typed ? 30 : 9);
    } else if (noteQuery.empty()) {
        // Until the first index is installed, an empty query lists the recents by key alone, with
        // titles made from file names.
        for (std::size_t index = 0; index < ranking.keys.size() && index < 8; ++index) {
            matches.push_back({QuickSwitcherRow::note(ranking.keys[index]), true});
        }
    }
    if (!typed) {
        // For a query of spaces the ranking still holds the current note, so it is taken out of
        // the matches as well.
        if (current)
            std::erase_if(matches, [&](const QuickSwitcherMatch& match) { return match.note.key() == *current; });
        if (matches.size() > 8) matches.resize(8);
    }
    // The create row is offered only once a search exists, because only then can an exact hit rule
    // it out.
    auto layout = QuickSwitcherRow::layout(text_, matches, search_.has_value());
    assign(rows_, std::move(layout.rows));
    assign(headers_, std::move(layout.headers));
    // Pulls a highlight past the end back to the last row: 7 with three rows left becomes 2, and
    // no rows give 0.
    if (highlighted_ >= static_cast<int>(rows_.size())) {
        assign(highlighted_, rows_.empty() ? 0 : static_cast<int>(rows_.size()) - 1);
    }
}

void QuickSwitcherController::rebuildIfNeeded() {
    if (!sources_) return;
    Inputs inputs;
    inputs.activeVault = sources_->activeVaultID();
    inputs.notesRevision = sources_->notesRevision();
    inputs.vaults = sources_->vaultIDs();
    inputs.otherVaults = otherVaultsRevision_;
    if (builtFrom_ == inputs) return;
    // Noted when the build starts, not when it ends, so a second call with the same inputs does
    // not start the same build again while one is running.
    builtFrom_ = inputs;

    std::vector<NoteFile> active;
    if (inputs.activeVault) active = sources_->activeNotes();
    VaultNotes others;
    for (const auto& [vaultID, notes] : otherVaultNotes_) {
        // The active vault's notes come fresh from the host, so loaded ones from when it was not
        // active would list them twice. Vaults no longer in the host's list are dropped by the
        // next check.
        if (vaultID == inputs.activeVault) continue;
        if (std::find(inputs.vaults.begin(), inputs.vaults.end(), vaultID) == inputs.vaults.end()) continue;
        others.emplace(vaultID, notes);
    }
    // Cancelling does not interrupt a running build; the token is read only just before the
    // install, where the old result is dropped.
    if (buildTask_) buildTask_->cancel();
    const platform::CancellationToken token;
    buildTask_ = token;
    std::weak_ptr<QuickSwitcherController> weak = weak_from_this();
    // The queue pointer is copied out because the work may outlive the controller; the queue
    // itself must outlive the work.
    platform::MainQueue* main = scheduling_.mainQueue;
    scheduling_.background([weak, token, main, active = std::move(active),
                            activeVault = inputs.activeVault.value_or(""), others = std::move(others)] {
        std::vector<QuickSwitcherNote> notes = notesOf(active, activeVault);
        // The active vault's notes come first, then the others by vault ID. The index sorts by
        // date stably, so among equal dates this order decides.
        for (const auto& [vaultID, list] : others) notes.insert(notes.end(), list.begin(), list.end());
        auto index = std::make_shared<const QuickSwitcherIndex>(std::move(notes));
        main->async([weak, token, index = std::move(index)] {
            const auto self = weak.lock();
            // Checked on the main queue, where builds are also cancelled, so no newer build can
            // slip in between the check and the install.
            if (!self || token.isCancelled()) return;
            self->install(index);
        });
    });
}

void QuickSwitcherController::install(std::shared_ptr<const QuickSwitcherIndex> index) {
    ++buildCount_;
    search_.emplace(std::move(index));
    // A closed switcher needs no refresh here, since present lays out the rows anew.
    if (isPresented_) refreshRows();
}

void QuickSwitcherController::refreshOtherVaults() {
    if (!sources_ || !sources_->otherVaultNotes) return;
    const auto active = sources_->activeVaultID();
    std::vector<std::string> vaults = sources_->vaultIDs();
    if (active) std::erase(vaults, *active);
    if (vaults.empty()) return;
    // Numbers are given on the main thread, so they follow the order in which loads start.
    const std::uint64_t number = ++loadsStarted_;
    std::weak_ptr<QuickSwitcherController> weak = weak_from_this();
    platform::MainQueue* main = scheduling_.mainQueue;
    scheduling_.background([weak, main, number, vaults = std::move(vaults), snapshot = otherVaultNotes_,
                            fetch = sources_->otherVaultNotes] {
        std::optional<VaultNotes> loaded;
        try {
            // Gathered in a local map, so a throw halfway leaves `loaded` empty and no partial set
            // of vaults gets out.
            VaultNotes notes;
            for (const auto& vaultID : vaults) notes[vaultID] = notesOf(fetch(vaultID), vaultID);
            if (notes != snapshot) loaded = std::move(notes);
        } catch (const std::exception&) {
            // A vault that cannot be listed now keeps what was loaded before.
        }
        main->async([weak, number, loaded = std::move(loaded)]() mutable {
            if (const auto self = weak.lock()) self->installLoad(number, std::move(loaded));
        });
    });
}

void QuickSwitcherController::installLoad(std::uint64_t number, std::optional<VaultNotes> notes) {
    // A load that finishes after a newer one read older notes than that one did.
    if (number < newestLoadFinished_) return;
    // Unchanged and failed loads, which arrive without notes, count as finished too. If loads 1
    // and 2 are running and 2 ends first, 1 fails the test above and is dropped.
    newestLoadFinished_ = number;
    if (!notes) return;
    otherVaultNotes_ = std::move(*notes);
    // The new revision makes the inputs differ from builtFrom_; without it the rebuild would
    // return early and the loaded notes would stay out of the index.
    ++otherVaultsRevision_;
    rebuildIfNeeded();
}

}  // namespace tovu
