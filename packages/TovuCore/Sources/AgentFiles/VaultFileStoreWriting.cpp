#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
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

std::string preferredName(const std::optional<platform::Uuid>& change) {
    return change ? VaultFileStore::pendingName(*change) : std::string();
}

}  // namespace

// --- Changes ---

void VaultFileStore::createLocked(const Resolved& target, std::string_view data, Code whenTaken,
                                  const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    NoteFileRoad::Bytes bytes(place, data, preferredName(change));
    NoteFileRoad::Bytes::syncTogether({&bytes});
    detail::agentStep("store.written");
    onRoad(target.display, whenTaken, [&] { road_.create(place, target.relative, bytes); });
}

VaultFileRevision VaultFileStore::replaceLocked(const Resolved& target, std::string_view data,
                                                const VaultFileRevision& expectedRevision, std::string* previous,
                                                const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    // Written and synced beside the place before the write lock is taken, so that under the lock
    // the check and the exchange follow each other as closely as can be.
    NoteFileRoad::Bytes bytes(place, data, preferredName(change));
    NoteFileRoad::Bytes::syncTogether({&bytes});
    auto replaced = onRoad(target.display, Code::fileChanged,
                           [&] { return road_.replace(place, target.relative, bytes, expectedRevision.rawValue); });
    if (previous != nullptr) *previous = std::move(replaced);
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
    road_.didReplace(relative, previous, text);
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
        std::optional<NoteFileRoad::Checked> replaced;
        std::optional<NoteFileRoad::Bytes> bytes;
    };
    std::vector<Staged> staged;
    staged.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        staged.push_back({resolve(commits[index].path, true, true), std::nullopt, std::nullopt});
        const auto& target = staged.back().target;
        checkTextTarget(target, !target.exists && hasPlaceholder(*target.place), commits[index].expectedRevision,
                        commits[index].text.size());
    }
    // Written and synced together before the lock, as a single replacement writes its own.
    std::vector<NoteFileRoad::Bytes*> files;
    for (std::size_t index = 0; index < count; ++index) {
        auto& each = staged[index];
        each.bytes.emplace(*each.target.place, commits[index].text, preferredName(commits[index].change));
        if (!each.target.exists) detail::agentStep("store.written");
        files.push_back(&*each.bytes);
    }
    NoteFileRoad::Bytes::syncTogether(files);
    {
        const NoteFileRoad::Hold hold(road_);
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            if (each.target.exists)
                each.replaced.emplace(onRoad(each.target.display, Code::fileChanged, [&] {
                    return road_.check(hold, *each.target.place, commits[index].expectedRevision->rawValue);
                }));
        }
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            const auto& place = *each.target.place;
            onRoad(each.target.display, Code::expectedRevisionRequired, [&] {
                if (each.replaced) {
                    road_.exchange(hold, place, each.target.relative, *each.replaced, *each.bytes);
                } else {
                    road_.link(hold, place, each.target.relative, *each.bytes);
                }
            });
            ++committed;
        }
    }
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
                                 const std::optional<platform::Uuid>& change, bool asFavorite) const {
    const auto target = resolve(path, true, true);
    if (target.exists || hasPlaceholder(*target.place)) throw StoreError(Code::alreadyExists, target.display);
    createLocked(target, data, Code::alreadyExists, change);
    if (asFavorite && options_.notes) options_.notes->markFavoriteAgain(target.relative);
}

bool VaultFileStore::isFavorite(const std::string& path) const {
    return options_.notes && options_.notes->isFavoriteNote(path);
}

}  // namespace tovu
