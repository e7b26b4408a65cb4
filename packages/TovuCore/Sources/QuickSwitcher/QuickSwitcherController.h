#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/QuickSwitcher/QuickSwitcher.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/WorkSchedule.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
class UserDefaults;
}  // namespace tovu::platform

namespace tovu {

// Where the host is to open an activated row.
enum class QuickSwitcherOpening { here, newTab, newWindow };

// The host's functions through which the switcher learns the vaults and their notes. Every member
// but `otherVaultNotes` is called on the main thread; `otherVaultNotes` blocks until it has one
// vault's notes and is called from background work, one vault after another, so it must be safe
// on any thread.
struct QuickSwitcherSources {
    std::function<std::optional<std::string>()> activeVaultID;
    std::function<std::vector<std::string>()> vaultIDs;
    // Changes whenever the active vault's notes change; an unchanged value skips the rebuild.
    std::function<std::int64_t()> notesRevision;
    std::function<std::vector<NoteFile>()> activeNotes;
    std::function<std::vector<NoteFile>(const std::string& vaultID)> otherVaultNotes;
    std::function<std::optional<std::string>(const std::string& vaultID)> vaultName;
    std::function<std::optional<QuickSwitcherKey>()> currentNote;
};

// The observable state behind the quick switcher: the query, the rows and section headers laid
// out after every change of it, the highlight, and the title index kept current in the background.
// Every activation ends in the host's `onActivate`; the controller opens, creates and runs nothing.
//
// Contract:
// - Bound to the main thread: every operation and accessor runs there, and so do the sources'
//   main-thread functions. `willChange` is called before every assignment to a published field
//   (isPresented, text, rows, headers, highlighted, showsNumbers, focusRequests), also when the
//   value stays the same.
// - The index is built by background work with a cancellation token and installed through the
//   main queue; a newer build cancels the older, whose result is dropped. Loads of the other
//   vaults run in the background one vault after another; loads are numbered, and a result that
//   finishes after a newer load finished is dropped, so a slow old load never brings back notes
//   a newer one has replaced. A load whose `otherVaultNotes` throws changes nothing.
// - Work in flight holds the controller weakly: releasing it drops their results.
// - The recents are saved to the defaults store on recordOpened (unless the note is first
//   already) and on recordMoved.
class QuickSwitcherController : public std::enable_shared_from_this<QuickSwitcherController> {
public:
    struct Scheduling {
        // The main queue results are installed through; the process's when null.
        platform::MainQueue* mainQueue = nullptr;
        // Runs background work; the shared thread pool when empty.
        std::function<void(platform::Work)> background;
    };

    // On the process's main queue and shared pool.
    static std::shared_ptr<QuickSwitcherController> make(platform::UserDefaults& defaults);
    static std::shared_ptr<QuickSwitcherController> make(platform::UserDefaults& defaults, Scheduling scheduling);

    bool isPresented() const { return isPresented_; }
    const std::string& text() const { return text_; }
    // When the text differs from the current one, the highlight goes to 0 and the rows refresh.
    void setText(std::string text);
    const std::vector<QuickSwitcherRow>& rows() const { return rows_; }
    const std::map<int, std::string>& headers() const { return headers_; }
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);
    bool showsNumbers() const { return showsNumbers_; }
    void setShowsNumbers(bool shows);
    int focusRequests() const { return focusRequests_; }
    const QuickSwitcherRecents& recents() const { return recents_; }
    int buildCount() const { return buildCount_; }
    const std::optional<QuickSwitcherSources>& sources() const { return sources_; }
    void setSources(std::optional<QuickSwitcherSources> sources) { sources_ = std::move(sources); }

    std::function<void(const QuickSwitcherRow&, QuickSwitcherOpening)> onActivate;
    std::function<std::optional<std::string>(QuickSwitcherCommand)> shortcutLabel;
    std::function<void()> willChange;

    void present();
    void dismiss();
    void toggle();
    // Clears the text, or closes when it is empty.
    void escape();
    // Wraps around at both ends; nothing without rows.
    void moveHighlight(int step);
    void activateHighlighted(QuickSwitcherOpening opening);
    // Closes the switcher, then hands the row to onActivate.
    void activate(QuickSwitcherRow row, QuickSwitcherOpening opening);
    // Row number-1 with `here`; numbers outside 1-9 or past the rows are ignored.
    void activateNumber(int number);
    // A create row for the trimmed query with `here`; nothing for an empty or ">" query.
    void createFromQuery();
    std::optional<std::string> vaultName(const std::string& vaultID) const;
    void recordOpened(const std::string& vaultID, const std::string& relativePath);
    void recordMoved(const std::string& vaultID, const std::string& from, const std::string& to);

private:
    struct Inputs {
        std::optional<std::string> activeVault;
        std::int64_t notesRevision = 0;
        int otherVaults = 0;
        std::vector<std::string> vaults;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    using VaultNotes = std::map<std::string, std::vector<QuickSwitcherNote>>;

    QuickSwitcherController(platform::UserDefaults& defaults, Scheduling scheduling);
    template <typename T>
    void assign(T& field, T value) {
        if (willChange) willChange();
        field = std::move(value);
    }
    void refreshRows();
    QuickSwitcherSearch::VaultOrder vaultOrder() const;
    void rebuildIfNeeded();
    void refreshOtherVaults();
    void install(std::shared_ptr<const QuickSwitcherIndex> index);
    void installLoad(std::uint64_t number, std::optional<VaultNotes> notes);

    bool isPresented_ = false;
    std::string text_;
    std::vector<QuickSwitcherRow> rows_;
    std::map<int, std::string> headers_;
    int highlighted_ = 0;
    bool showsNumbers_ = false;
    int focusRequests_ = 0;
    QuickSwitcherRecents recents_;
    int buildCount_ = 0;
    std::optional<QuickSwitcherSources> sources_;
    std::optional<QuickSwitcherSearch> search_;
    std::optional<Inputs> builtFrom_;
    std::optional<platform::CancellationToken> buildTask_;
    VaultNotes otherVaultNotes_;
    int otherVaultsRevision_ = 0;
    std::uint64_t loadsStarted_ = 0;
    std::uint64_t newestLoadFinished_ = 0;
    platform::UserDefaults& defaults_;
    Scheduling scheduling_;
};

}  // namespace tovu
