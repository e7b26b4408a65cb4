#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace tovu {

using platform::BeneathRoot;
using platform::FileDescriptor;
using platform::FileError;
using platform::FileErrorCode;
using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;
using namespace vault_file_calls;

namespace {

// The file a replacement is to replace, checked under the write lock: the regular file at the
// place, holding the expected revision, with its status and every byte read (which the exchange
// checks again in what it swaps out).
struct CheckedFile {
    FileDescriptor file;
    struct stat status {};
    std::string bytes;
    VaultFileRevision current;
};

CheckedFile checkedFile(const BeneathRoot::Place& place, const std::string& display,
                        const VaultFileRevision& expectedRevision) {
    CheckedFile checked{openFile(place, display), {}, {}, {}};
    if (::fstat(checked.file.get(), &checked.status) != 0)
        throw FileError::fromErrno(errno, "look at", place.path(), true);
    if (!S_ISREG(checked.status.st_mode)) throw StoreError(Code::notAFile, display);
    checked.bytes = readAll(checked.file.get(), place.path());
    checked.current = VaultFileRevision::bytes(checked.bytes);
    if (checked.current != expectedRevision) throw StoreError(Code::fileChanged, display, 0, checked.current);
    detail::agentStep("store.checked");
    return checked;
}

// A file written and synced beside the place before the write lock is taken, so that under the
// lock the check and the exchange follow each other as closely as can be: another program's save
// then seldom falls between them, and when it does the exchange sees it.
std::unique_ptr<platform::PendingFile> pendingBeside(const BeneathRoot::Place& place,
                                                     const std::optional<platform::Uuid>& change,
                                                     std::string_view data) {
    auto pending =
        std::make_unique<platform::PendingFile>(place.folder(), place.path().parent_path(), 0644,
                                                change ? VaultFileStore::pendingName(*change) : std::string());
    pending->write(data);
    return pending;
}

// Puts the pending file in place of the checked file, unless what it swaps out is not that very
// file with the same bytes: then the other writer's version is put back (and one that another
// writer displaced meanwhile kept beside it), and fileChanged is thrown. The folder is left to the
// caller to sync.
void exchangeChecked(const BeneathRoot::Place& place, const std::string& relative, const std::string& display,
                     const CheckedFile& checked, platform::PendingFile& pending) {
    using Outcome = platform::PendingFile::CheckedOutcome;
    const Outcome outcome = pending.commitChecked(place.name(), {checked.status, checked.bytes},
                                                  platform::PendingFile::WhenReplacedChanged::putBack, false);
    detail::agentStep("store.exchanged");
    if (outcome == Outcome::replaced) return;
    if (outcome == Outcome::notPutBack || outcome == Outcome::putBackHoldingOther) {
        try {
            const auto kept = pending.keepHeld(keptName(place, relative));
            TovuLog::vault().error("A file changed while it was being replaced; another version of it is kept as {}",
                                   platform::publicValue(kept.filename().string()));
        } catch (const std::exception& error) {
            TovuLog::vault().fault("A changed file could not be kept beside its note: {}",
                                   platform::publicValue(error.what()));
        }
    }
    std::optional<VaultFileRevision> now;
    try {
        now = VaultFileRevision{platform::sha256HexOfDescriptor(openFile(place, display).get())};
    } catch (const std::exception&) {
        now = checked.current;
    }
    throw StoreError(Code::fileChanged, display, 0, now);
}

// Gives the pending file the place's name, which must be free (`whenTaken` otherwise); the
// folder is left to the caller to sync.
void linkNew(const BeneathRoot::Place& place, const std::string& display, platform::PendingFile& pending,
             Code whenTaken) {
    if (!pending.commitIfFreeLeavingFolderUnsynced(place.name())) throw StoreError(whenTaken, display);
    detail::agentStep("store.linked");
}

}  // namespace

// --- Changes ---

void VaultFileStore::createLocked(const Resolved& target, std::string_view data, Code whenTaken,
                                  const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    const auto pending = pendingBeside(place, change, data);
    platform::PendingFile::syncTogether({pending.get()});
    detail::agentStep("store.written");
    {
        VaultWriteLock lock(root_.path());
        linkNew(place, target.display, *pending, whenTaken);
        syncFolderOf(place);
        if (options_.notes && platform::isWellFormedUTF8(data))
            options_.notes->queueWrittenFile(target.relative, data, *pending->written());
    }
    if (options_.notes) options_.notes->indexQueued();
}

VaultFileRevision VaultFileStore::replaceLocked(const Resolved& target, std::string_view data,
                                                const VaultFileRevision& expectedRevision, std::string* previous,
                                                const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    const auto pending = pendingBeside(place, change, data);
    platform::PendingFile::syncTogether({pending.get()});
    {
        VaultWriteLock lock(root_.path());
        auto checked = checkedFile(place, target.display, expectedRevision);
        exchangeChecked(place, target.relative, target.display, checked, *pending);
        syncFolderOf(place);
        if (options_.notes && platform::isWellFormedUTF8(data))
            options_.notes->queueWrittenFile(target.relative, data, *pending->written());
        if (previous != nullptr) *previous = std::move(checked.bytes);
    }
    if (options_.notes) options_.notes->indexQueued();
    return VaultFileRevision::bytes(data);
}

void VaultFileStore::checkTextTarget(const Resolved& target, bool placeholder,
                                     const std::optional<VaultFileRevision>& expectedRevision, std::size_t size) {
    if (!isEditableTextPath(target.relative)) throw StoreError(Code::notEditableText, target.display);
    if (size > static_cast<std::size_t>(maximumWriteBytes))
        throw StoreError(Code::tooLarge, target.display, maximumWriteBytes);
    if (!target.exists) {
        if (placeholder) throw StoreError(Code::notDownloaded, target.display);
        if (expectedRevision) throw StoreError(Code::missing, target.display);
    } else if (!expectedRevision) {
        throw StoreError(Code::expectedRevisionRequired, target.display);
    }
}

void VaultFileStore::didReplace(const std::string& relative, const std::string& previous, std::string_view text) const {
    if (platform::isWellFormedUTF8(previous)) {
        NoteStore::didReplace(previous, text, root_.path() / relative, root_.path());
    }
}

// The folders a batch's texts were put in and the texts they replaced, from the rounds whose
// folders are not synced yet: a folder often holds texts of several rounds, and is synced once.
struct VaultFileStore::Settling {
    std::set<std::filesystem::path> seen;
    std::vector<FileDescriptor> folders;
    std::vector<std::filesystem::path> folderPaths;
    struct Replaced {
        std::string relative;
        std::string previous;
        std::string_view text;
    };
    std::vector<Replaced> replaced;
};

void VaultFileStore::settle(Settling& settling) const {
    // Taken out first: a sync that fails is not tried again by the batch's failure path.
    const Settling taken = std::exchange(settling, Settling());
    std::vector<int> folders;
    for (const auto& folder : taken.folders) folders.push_back(folder.get());
    platform::detail::syncFoldersTogether(folders, taken.folderPaths);
    // The note store hears of a replaced text once it is durable, as after a single commitText.
    for (const auto& each : taken.replaced) didReplace(each.relative, each.previous, each.text);
}

VaultFileRevision VaultFileStore::commitText(std::string_view text, const std::string& path,
                                             const std::optional<VaultFileRevision>& expectedRevision,
                                             const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, true);
    checkTextTarget(target, !target.exists && hasPlaceholder(*target.place), expectedRevision, text.size());
    if (!target.exists) {
        createLocked(target, text, Code::expectedRevisionRequired, change);
        return VaultFileRevision::bytes(text);
    }
    std::string previous;
    const bool announcing = platform::NotificationCenter::defaultCenter().isObserved(NoteStore::didReplaceNoteText);
    auto revision = replaceLocked(target, text, *expectedRevision, announcing ? &previous : nullptr, change);
    if (announcing) didReplace(target.relative, previous, text);
    return revision;
}

std::vector<VaultFileRevision> VaultFileStore::commitTexts(const std::vector<TextCommit>& commits,
                                                           std::size_t& committed) const {
    committed = 0;
    Settling settling;
    try {
        for (std::size_t first = 0; first < commits.size(); first += textsPerRound) {
            const std::size_t count = std::min(textsPerRound, commits.size() - first);
            commitRound(commits.data() + first, count, committed, settling, first + count == commits.size());
        }
    } catch (...) {
        // The rounds before the failing one are in place: they are made durable as their own
        // rounds would have made them, and the failure is what is passed on.
        try {
            settle(settling);
        } catch (const std::exception&) {
        }
        throw;
    }
    std::vector<VaultFileRevision> revisions;
    for (const auto& commit : commits) revisions.push_back(VaultFileRevision::bytes(commit.text));
    return revisions;
}

void VaultFileStore::commitRound(const TextCommit* commits, std::size_t count, std::size_t& committed,
                                 Settling& settling, bool last) const {
    struct Staged {
        Resolved target;
        std::optional<CheckedFile> replaced;
        std::unique_ptr<platform::PendingFile> pending;
    };
    std::vector<Staged> staged;
    staged.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        staged.push_back({resolve(commits[index].path, true, true), std::nullopt, nullptr});
        const auto& target = staged.back().target;
        checkTextTarget(target, !target.exists && hasPlaceholder(*target.place), commits[index].expectedRevision,
                        commits[index].text.size());
    }
    // Written and synced together before the lock, as a single replacement writes its own.
    std::vector<platform::PendingFile*> files;
    for (std::size_t index = 0; index < count; ++index) {
        auto& each = staged[index];
        each.pending = pendingBeside(*each.target.place, commits[index].change, commits[index].text);
        if (!each.target.exists) detail::agentStep("store.written");
        files.push_back(each.pending.get());
    }
    platform::PendingFile::syncTogether(files);
    {
        VaultWriteLock lock(root_.path());
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            if (each.target.exists)
                each.replaced.emplace(
                    checkedFile(*each.target.place, each.target.display, *commits[index].expectedRevision));
        }
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            const auto& place = *each.target.place;
            if (each.replaced) {
                exchangeChecked(place, each.target.relative, each.target.display, *each.replaced, *each.pending);
            } else {
                linkNew(place, each.target.display, *each.pending, Code::expectedRevisionRequired);
            }
            ++committed;
            if (options_.notes && platform::isWellFormedUTF8(commits[index].text))
                options_.notes->queueWrittenFile(each.target.relative, commits[index].text, *each.pending->written());
        }
    }
    if (options_.notes) options_.notes->indexQueued();
    for (const auto& each : staged) {
        const auto folder = each.target.place->path().parent_path();
        if (settling.seen.contains(folder)) continue;
        // The folders wait for the last round, a round's worth at most, so the descriptors held
        // stay bounded.
        if (settling.folders.size() == textsPerRound) settle(settling);
        FileDescriptor held(::fcntl(each.target.place->folder(), F_DUPFD_CLOEXEC, 0));
        if (!held) throw FileError::fromErrno(errno, "sync", folder);
        settling.seen.insert(folder);
        settling.folders.push_back(std::move(held));
        settling.folderPaths.push_back(folder);
    }
    // The replaced texts are kept for the note store's notice, which nothing may observe.
    const bool announcing = platform::NotificationCenter::defaultCenter().isObserved(NoteStore::didReplaceNoteText);
    for (std::size_t index = 0; index < count && announcing; ++index) {
        if (staged[index].replaced)
            settling.replaced.push_back(
                {staged[index].target.relative, std::move(staged[index].replaced->bytes), commits[index].text});
    }
    if (last) settle(settling);
    // Each file swapped out is unlinked already, and closing its last descriptor frees its blocks,
    // which the file system may trim and wait for, one file after another: they are closed at once.
    platform::concurrentPerform(count, [&](std::size_t index) {
        if (staged[index].replaced) (void)staged[index].replaced->file.close();
    });
}

VaultFileRevision VaultFileStore::replaceBytes(const std::string& path, std::string_view data,
                                               const VaultFileRevision& expectedRevision,
                                               const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, false);
    if (!target.exists) throw StoreError(Code::notDownloaded, target.display);
    return replaceLocked(target, data, expectedRevision, nullptr, change);
}

void VaultFileStore::restoreFile(const std::string& path, std::string_view data,
                                 const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, true);
    if (target.exists || hasPlaceholder(*target.place)) throw StoreError(Code::alreadyExists, target.display);
    createLocked(target, data, Code::alreadyExists, change);
}

}  // namespace tovu
