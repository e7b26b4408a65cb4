#include "TovuCore/AgentFiles/PathGlob.h"
#include "TovuCore/AgentFiles/TextLineMatcher.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Regex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <set>
#include <unordered_map>

namespace tovu {

using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;
using vault_file_calls::split;

namespace {

constexpr std::string_view placeholderSuffix = ".icloud";

// The name a placeholder ".<name>.icloud" stands for; none for any other name.
std::optional<std::string> placeholderTarget(std::string_view name) {
    if (name.size() <= 1 + placeholderSuffix.size() || name.front() != '.' || !name.ends_with(placeholderSuffix))
        return std::nullopt;
    return std::string(name.substr(1, name.size() - 1 - placeholderSuffix.size()));
}

Date dateOf(const struct timespec& time) {
    return Date::fromUnix(static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9);
}

std::string joinedPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::shared_ptr<const PathGlob> globExpression(const std::string& pattern) {
    if (pattern.empty()) throw StoreError(Code::invalidPattern, "");
    return std::make_shared<PathGlob>(pattern);
}

// In the order a file browser shows, equivalent paths in the order given. One collation key per
// path and then plain byte comparisons: a sort compares each path many times, and a key costs
// about what one comparison does. Paths that all begin with the same folder and its slash, which
// orders none of them, are keyed by what follows it (`sharedPrefix` bytes are passed over).
void sortByPath(std::vector<VaultFileInfo>& entries, std::size_t sharedPrefix = 0) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::string_view path = entries[index].path;
        keyed.emplace_back(platform::localizedStandardSortKey(path.substr(std::min(sharedPrefix, path.size()))), index);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<VaultFileInfo> sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, index] : keyed) sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

// Reads a search candidate into `bytes` (its capacity kept from file to file): at most the
// largest searched file's size and one byte more, as a file grown since the walk is cut there. The
// file is opened beneath the root without following any link. False when it cannot be opened.
bool readSearchFile(const platform::BeneathRoot& root, const std::string& relative, std::string& bytes) {
    const auto path = root.path() / relative;
    auto opened = platform::detail::openBeneath(root.descriptor(), relative, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, path);
    platform::FileDescriptor file = std::move(opened.descriptor);
    if (!file) {
        if (opened.error != ENOSYS && opened.error != EPERM && opened.error != E2BIG) return false;
        file = root.place(relative).open(O_RDONLY);
    }
    constexpr std::size_t limit = static_cast<std::size_t>(VaultFileStore::maximumSearchFileBytes) + 1;
    struct stat status {};
    const std::size_t expected = ::fstat(file.get(), &status) == 0 && status.st_size > 0
                                     ? std::min(static_cast<std::size_t>(status.st_size) + 1, limit)
                                     : std::size_t{1} << 16;
    bytes.resize(expected);
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size >= limit) break;
            bytes.resize(std::min(limit, size * 2));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return true;
}

}  // namespace

platform::FileDescriptor VaultFileStore::openFolderToList(const std::string& path) const {
    if (path.empty() || path == "/") {
        return platform::FileDescriptor(::openat(root_.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // What resolve() refuses by the path's text alone is left to it.
    if (path.front() == '/' || path.find('\0') != std::string::npos) return {};
    for (const auto piece : split(path)) {
        if (piece.empty() || piece.front() == '.') return {};
    }
    try {
        // Each folder on the way, beneath the root and through no link, and the last a folder,
        // itself no link: what resolve() and the open after it make sure of, in one call.
        auto opened = platform::detail::openBeneath(root_.descriptor(), path,
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, path);
        return std::move(opened.descriptor);
    } catch (const std::exception&) {
        return {};
    }
}

void VaultFileStore::walk(const std::string& relative, const std::vector<std::string>& skip,
                          const std::function<bool(const WalkedFile&)>& visit) const {
    const std::set<std::string> skipped(skip.begin(), skip.end());
    std::set<std::string> reported;
    const std::function<bool(int, const std::string&)> walkFolder = [&](int folder,
                                                                        const std::string& folderPath) -> bool {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) throw StoreError(Code::notADirectory, folderPath);
        DIR* directory = ::fdopendir(listing);
        if (directory == nullptr) {
            ::close(listing);
            throw StoreError(Code::notADirectory, folderPath);
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        bool goOn = true;
        for (const auto& name : names) {
            if (!goOn) break;
            struct stat status {};
            if (::fstatat(::dirfd(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string reportedName = name;
            bool cloudOnly = false;
            if (name.front() == '.') {
                const auto target = placeholderTarget(name);
                if (!target || !S_ISREG(status.st_mode)) continue;
                reportedName = *target;
                cloudOnly = true;
            }
            const auto path = joinedPath(folderPath, reportedName);
            if (S_ISDIR(status.st_mode) && !cloudOnly) {
                if (skipped.contains(path)) continue;
                const int child =
                    ::openat(::dirfd(directory), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) continue;
                goOn = walkFolder(child, path);
                ::close(child);
                continue;
            }
            if (!S_ISREG(status.st_mode) || !reported.insert(path).second) continue;
            goOn = visit({path, static_cast<std::int64_t>(status.st_size), dateOf(status.st_mtim), cloudOnly});
        }
        ::closedir(directory);
        return goOn;
    };
    const auto start = root_.folder(relative);
    walkFolder(start.get(), relative);
}

VaultFileInfo VaultFileStore::describeWalked(const WalkedFile& file) const {
    std::vector<std::string_view> components;
    std::string_view rest = file.relative;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        components.push_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    const bool isProtectedEntry = isProtected(components);
    VaultFileInfo info;
    info.path = file.relative;
    info.kind = VaultFileKind::file;
    info.size = file.size;
    info.modifiedAt = file.modifiedAt;
    info.isReadable = true;
    info.isTextEditable = !isProtectedEntry && isEditableTextPath(file.relative);
    info.isManageable = !isProtectedEntry;
    return info;
}

std::vector<VaultFileInfo> VaultFileStore::listDirectory(const std::string& path) const {
    return listDirectory(path, std::numeric_limits<std::size_t>::max()).entries;
}

VaultDirectoryListing VaultFileStore::listDirectory(const std::string& path, std::size_t describedAtMost) const {
    std::string relative;
    platform::FileDescriptor listing = openFolderToList(path);
    std::filesystem::path shownPath;
    if (listing) {
        relative = path == "/" ? "" : path;
    } else {
        // The long way, which says what is wrong with a path the short one did not open.
        const auto resolved = resolve(path, false, false);
        const auto& place = *resolved.place;
        // Opened once, from the folder the path was checked in, as what was checked: not a folder
        // (a file, a link put there since, a placeholder) is refused by the open itself.
        listing = platform::FileDescriptor(::openat(place.folder(), place.name().empty() ? "." : place.name().c_str(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!listing) {
            if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT)
                throw StoreError(Code::notADirectory, resolved.display);
            throw platform::FileError::fromErrno(errno, "list", place.path(), true);
        }
        relative = resolved.relative;
    }
    const int directory = listing.get();
    std::vector<std::string> names;
    bool hidden = false;
    {
        // Read straight from the kernel, a buffer at a time: a DIR stream would cost a look at
        // the folder and its flags, and a buffer of its own, on every listing.
        alignas(8) char buffer[32 * 1024];
        for (;;) {
            const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw platform::FileError::fromErrno(errno, "list", root_.path() / relative, true);
            if (got == 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                hidden = hidden || name.front() == '.';
                names.emplace_back(name);
            }
        }
    }
    // What is listed under which name; a placeholder is looked at now, whether it is one.
    struct Listed {
        std::string shown;
        std::string name;
        std::optional<struct stat> status;
    };
    std::vector<Listed> listed;
    listed.reserve(names.size());
    if (hidden) {
        // Names within a folder are unique, so only a placeholder can stand for a name listed
        // twice; of the two, the first in byte order is kept.
        std::sort(names.begin(), names.end());
        std::set<std::string, std::less<>> seen;
        for (auto& name : names) {
            if (name.front() != '.') {
                if (seen.emplace(name).second) listed.push_back({name, std::move(name), std::nullopt});
                continue;
            }
            auto target = placeholderTarget(name);
            struct stat status {};
            if (!target || ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode) || !seen.emplace(*target).second) {
                continue;
            }
            listed.push_back({std::move(*target), std::move(name), status});
        }
    } else {
        for (auto& name : names) listed.push_back({name, std::move(name), std::nullopt});
    }
    // In the order a file browser shows, equivalent names in byte order: one collation key a name,
    // the collator asked only when the folder's names are not those it had when listed before.
    // Only as many are put in order as are described, and the one after them.
    std::shared_ptr<const FolderKeys> known;
    {
        std::lock_guard guard(sortKeysMutex_);
        if (const auto found = sortKeys_.find(relative); found != sortKeys_.end()) known = found->second;
    }
    const auto sameNames = [&](const FolderKeys& keys) {
        return keys.names.size() == listed.size() &&
               std::equal(listed.begin(), listed.end(), keys.names.begin(),
                          [](const Listed& item, const std::string& name) { return item.shown == name; });
    };
    if (!known || !sameNames(*known)) {
        // A folder that changed keeps the keys of the names it still has: one name more in a
        // large folder costs one key.
        std::unordered_map<std::string_view, std::string_view> before;
        if (known) {
            before.reserve(known->names.size());
            for (std::size_t index = 0; index < known->names.size(); ++index)
                before.emplace(known->names[index], known->keys[index]);
        }
        auto made = std::make_shared<FolderKeys>();
        made->names.reserve(listed.size());
        made->keys.reserve(listed.size());
        for (const auto& item : listed) {
            made->names.push_back(item.shown);
            const auto found = before.find(item.shown);
            made->keys.push_back(found != before.end() ? std::string(found->second)
                                                       : platform::freshLocalizedStandardSortKey(item.shown));
        }
        known = made;
        std::lock_guard guard(sortKeysMutex_);
        auto& kept = sortKeys_[relative];
        sortKeyNames_ -= kept ? kept->names.size() : 0;
        if (sortKeyNames_ + made->names.size() > sortKeysLimit) {
            sortKeys_.clear();
            sortKeyNames_ = 0;
        }
        if (made->names.size() <= sortKeysLimit) {
            sortKeys_[relative] = std::move(made);
            sortKeyNames_ += known->names.size();
        } else {
            sortKeys_.erase(relative);
        }
    }
    std::vector<std::pair<std::string_view, std::size_t>> keyed(listed.size());
    for (std::size_t index = 0; index < listed.size(); ++index) keyed[index] = {known->keys[index], index};
    std::size_t ordered = 0;
    const auto orderThrough = [&](std::size_t count) {
        count = std::min(count, keyed.size());
        if (count <= ordered) return;
        std::partial_sort(keyed.begin() + static_cast<std::ptrdiff_t>(ordered),
                          keyed.begin() + static_cast<std::ptrdiff_t>(count), keyed.end(),
                          [&](const auto& a, const auto& b) {
                              if (a.first != b.first) return a.first < b.first;
                              return listed[a.second].shown < listed[b.second].shown;
                          });
        ordered = count;
    };
    orderThrough(describedAtMost >= keyed.size() ? keyed.size() : describedAtMost + 1);
    // The folder's own components, and an entry's after them: each entry is asked about once.
    std::vector<std::string_view> components;
    for (std::string_view rest = relative; !rest.empty();) {
        const auto slash = rest.find('/');
        components.push_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    // Only the entries described are looked at: a folder of thousands costs its names and as many
    // looks as the caller shows. One that is gone by its look is not counted.
    VaultDirectoryListing result;
    result.total = keyed.size();
    const auto guarded = folders();
    std::size_t at = 0;
    for (; at < keyed.size() && result.entries.size() < describedAtMost; ++at) {
        orderThrough(at + 2);  // more only when an entry was gone by its look
        auto& item = listed[keyed[at].second];
        struct stat child {};
        if (item.status) {
            child = *item.status;
        } else if (::fstatat(directory, item.name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
            --result.total;
            continue;
        }
        VaultFileInfo info;
        info.path = joinedPath(relative, item.shown);
        info.kind = S_ISLNK(child.st_mode)   ? VaultFileKind::symbolicLink
                    : S_ISDIR(child.st_mode) ? VaultFileKind::directory
                                             : VaultFileKind::file;
        info.size = info.kind == VaultFileKind::directory ? 0 : static_cast<std::int64_t>(child.st_size);
        info.modifiedAt = dateOf(child.st_mtim);
        components.push_back(item.shown);
        const bool isProtectedEntry = isProtectedIn(*guarded, components);
        components.pop_back();
        info.isReadable = info.kind != VaultFileKind::symbolicLink;
        info.isTextEditable = info.kind == VaultFileKind::file && !isProtectedEntry && isEditableTextPath(info.path);
        info.isManageable = !isProtectedEntry && info.kind != VaultFileKind::symbolicLink;
        result.entries.push_back(std::move(info));
    }
    if (at < keyed.size()) result.next = listed[keyed[at].second].shown;
    return result;
}

std::vector<VaultFileInfo> VaultFileStore::globFiles(const std::string& pattern, const std::string& path, int limit,
                                                     const platform::CancellationToken& cancellation) const {
    const auto expression = globExpression(pattern);
    const auto resolved = resolve(path, false, false);
    const auto cap = static_cast<std::size_t>(std::clamp(limit, 1, 1000));
    std::vector<VaultFileInfo> found;
    walk(resolved.relative, {}, [&](const WalkedFile& file) {
        if (found.size() >= cap || cancellation.isCancelled()) return false;
        const auto below =
            resolved.relative.empty() ? file.relative : file.relative.substr(resolved.relative.size() + 1);
        if (expression->matches(below)) found.push_back(describeWalked(file));
        return found.size() < cap;
    });
    cancellation.throwIfCancelled();
    sortByPath(found);
    return found;
}

VaultTextSearchResult VaultFileStore::searchTextResult(const std::string& query, const std::string& path,
                                                       const std::optional<std::vector<std::string>>& paths,
                                                       const std::optional<std::string>& glob, bool isRegex,
                                                       bool caseSensitive, int limit,
                                                       const platform::CancellationToken& cancellation) const {
    if (query.empty()) throw StoreError(Code::invalidPattern, "");
    const auto resolved = resolve(path, false, false);
    std::shared_ptr<const PathGlob> filter;
    if (glob) {
        const auto first = glob->find_first_not_of(" \t");
        if (first != std::string::npos) filter = globExpression(*glob);
    }
    std::shared_ptr<const platform::Regex> expression;
    if (isRegex) {
        try {
            expression = std::make_shared<platform::Regex>(
                query, platform::RegexOptions{.caseInsensitive = !caseSensitive,
                                              .anchorsMatchLines = true,
                                              .timeLimit = searchRegexTimeLimit,
                                              .stackLimitBytes = searchRegexStackBytes});
        } catch (const platform::RegexError&) {
            throw StoreError(Code::invalidPattern, query);
        }
    }
    const TextLineMatcher matcher(query, expression, caseSensitive, maximumSearchLineCharacters);
    const auto matchLimit = static_cast<std::size_t>(std::clamp(limit, 1, 500));
    VaultTextSearchResult result;
    const auto& folder = resolved.relative;
    const auto current = folders();
    const auto& layout = current->layout;
    std::vector<std::string> machinery{layout.recordings, layout.chats};
    machinery.insert(machinery.end(), layout.occupiedLegacyFolders.begin(), layout.occupiedLegacyFolders.end());
    std::sort(machinery.begin(), machinery.end());
    machinery.erase(std::unique(machinery.begin(), machinery.end()), machinery.end());
    for (const auto& candidate : machinery) {
        if (folder.empty() || candidate.starts_with(folder + "/")) result.skippedFolders.push_back(candidate);
    }

    std::vector<WalkedFile> candidates;
    if (paths) {
        std::set<std::string> taken;
        for (const auto& named : *paths) {
            cancellation.throwIfCancelled();
            const auto target = resolve(named, false, true);
            struct stat status {};
            const auto& place = *target.place;
            const bool regular = ::fstatat(place.folder(), place.name().empty() ? "." : place.name().c_str(), &status,
                                           AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISREG(status.st_mode);
            if (!regular) {
                result.missingPaths.push_back(target.relative);
                continue;
            }
            if (!isEditableTextPath(target.relative) || !taken.insert(target.relative).second) continue;
            if (status.st_size > maximumSearchFileBytes) {
                result.tooLargeFiles.push_back(target.relative);
            } else {
                candidates.push_back(
                    {target.relative, static_cast<std::int64_t>(status.st_size), dateOf(status.st_mtim), false});
            }
        }
    } else {
        walk(folder, result.skippedFolders, [&](const WalkedFile& file) {
            if (cancellation.isCancelled()) return false;
            if (filter) {
                const auto below = folder.empty() ? file.relative : file.relative.substr(folder.size() + 1);
                if (!filter->matches(below)) return true;
            }
            if (!isEditableTextPath(file.relative)) return true;
            if (file.size > maximumSearchFileBytes) {
                result.tooLargeFiles.push_back(file.relative);
            } else {
                candidates.push_back(file);
            }
            return true;
        });
        std::sort(result.tooLargeFiles.begin(), result.tooLargeFiles.end());
        std::sort(candidates.begin(), candidates.end(), [](const WalkedFile& a, const WalkedFile& b) {
            if (a.modifiedAt.unixSeconds() != b.modifiedAt.unixSeconds())
                return a.modifiedAt.unixSeconds() > b.modifiedAt.unixSeconds();
            return a.relative < b.relative;
        });
    }

    cancellation.throwIfCancelled();
    // The batches of 16 are fixed by the candidates' sizes alone, so they are laid out first; the
    // bounds and the counts then come out as if they were read one after another.
    struct Batch {
        std::size_t first = 0, end = 0;  // indices into `reads`
        int filesSearched = 0;           // counted after this batch is filled
        int cloudOnlyFiles = 0;
        bool atBound = false;
    };
    std::vector<const WalkedFile*> reads;
    std::vector<Batch> batches;
    {
        std::int64_t totalBytes = 0;
        int filesSearched = 0;
        int cloudOnly = 0;
        std::size_t next = 0;
        while (next < candidates.size()) {
            Batch batch;
            batch.first = reads.size();
            std::size_t taken = 0;
            while (next < candidates.size() && taken < 16) {
                const auto& candidate = candidates[next];
                if (filesSearched >= maximumSearchFiles || totalBytes + candidate.size > maximumSearchBytes) {
                    batch.atBound = true;
                    break;
                }
                ++next;
                if (candidate.cloudOnly) {
                    ++cloudOnly;
                    continue;
                }
                ++filesSearched;
                totalBytes += candidate.size;
                reads.push_back(&candidate);
                ++taken;
            }
            batch.end = reads.size();
            batch.filesSearched = filesSearched;
            batch.cloudOnlyFiles = cloudOnly;
            batches.push_back(batch);
            if (batch.atBound) break;
        }
    }

    // Runs of batches are read at once on the shared pool, each thread into a buffer it keeps; a
    // run starts small, so a search that finds its matches early reads little more than it needs.
    struct FileMatches {
        std::vector<TextLineMatcher::Match> matches;
        // Stopped before its matches were all found, or not matched at all, once the expression
        // gave up on some file.
        bool unknown = false;
    };
    std::vector<FileMatches> found(reads.size());
    // The first file whose own bound the expression ran past stops every other file's match: a
    // pattern that gives up on one file mostly gives up on all of them, each after its whole bound.
    std::atomic<bool> gaveUp{false};
    std::size_t gaveUpAt = 0;
    bool gaveUpOnMemory = false;
    const auto stopped = [&] { return cancellation.isCancelled() || gaveUp.load(std::memory_order_relaxed); };
    std::size_t batchIndex = 0;
    std::size_t runLength = 1;
    while (batchIndex < batches.size()) {
        const std::size_t runEnd = std::min(batches.size(), batchIndex + runLength);
        runLength = std::min<std::size_t>(runLength * 2, 64);
        const std::size_t first = batches[batchIndex].first;
        const std::size_t end = batches[runEnd - 1].end;
        const auto wanted = static_cast<int>(matchLimit - result.matches.size());
        platform::concurrentPerform(end - first, [&](std::size_t offset) {
            auto& slot = found[first + offset];
            if (cancellation.isCancelled()) return;
            if (gaveUp.load(std::memory_order_relaxed)) {
                slot.unknown = true;
                return;
            }
            try {
                thread_local std::string buffer;
                // A large file's buffer is not kept for the next search.
                if (buffer.capacity() > (std::size_t{1} << 20)) buffer = std::string();
                if (!readSearchFile(root_, reads[first + offset]->relative, buffer)) return;
                bool outgrewMemory = false;
                slot.matches = matcher.matches(buffer, wanted, &slot.unknown, stopped, &outgrewMemory);
                // Only the first to stop stopped on its own: every later one was stopped by it.
                bool expected = false;
                if (slot.unknown && !cancellation.isCancelled() && gaveUp.compare_exchange_strong(expected, true)) {
                    gaveUpAt = first + offset;
                    gaveUpOnMemory = outgrewMemory;
                }
            } catch (const std::exception&) {
                // A file that cannot be read or matched has no matches.
                slot = {};
            }
        });
        cancellation.throwIfCancelled();
        for (; batchIndex < runEnd; ++batchIndex) {
            const auto& batch = batches[batchIndex];
            result.filesSearched = batch.filesSearched;
            result.cloudOnlyFiles = batch.cloudOnlyFiles;
            for (std::size_t index = batch.first; index < batch.end; ++index) {
                if (found[index].unknown && result.matches.size() < matchLimit) {
                    result.gaveUpOn = reads[gaveUpAt]->relative;
                    result.gaveUpOnMemory = gaveUpOnMemory;
                    return result;
                }
                for (auto& match : found[index].matches) {
                    if (result.matches.size() >= matchLimit) break;
                    result.matches.push_back({reads[index]->relative, match.line, std::move(match.text)});
                }
            }
            if (result.matches.size() >= matchLimit || batch.atBound) {
                result.isTruncated = true;
                result.stoppedAtReadBound = batch.atBound;
                return result;
            }
        }
    }
    return result;
}

}  // namespace tovu
