/*
 * Keeps a vault's chats as append-only line files and remembers which file belongs to which chat
 * id. That map is the only state that changes after construction; beginning a chat, listing and
 * reading by relative path fill it, and appending looks a chat up there first. Writes encode the
 * record, open the chats folder beneath the root and work on names relative to that folder's
 * descriptor. The reading methods all go through one line reader, which yields either a whole chat
 * or none. Functions ending in Locked expect the caller to hold the lock.
 */
#include "TovuCore/AgentChat/ChatArchive.h"

#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovu {

namespace {

using platform::BeneathRoot;
using platform::FileDescriptor;
using platform::FileError;

// Must stay lower case: isChatFileName folds the letters of the file name, not of this text.
constexpr std::string_view extension = ".jsonl";

// "" and "." dropped, as BeneathRoot drops them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Hidden names are refused, which also leaves out a bare ".jsonl". The size test keeps the
// subtraction below from wrapping around. Only ASCII letters are folded, so "a.JSONL" passes
// whatever the locale.
bool isChatFileName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() <= extension.size()) return false;
    const auto tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char left, char right) {
        return (left >= 'A' && left <= 'Z' ? left + ('a' - 'A') : left) == right;
    });
}

// The chat in an open file, read line by line: each line is decoded within the JSON parser's
// size limit, a longer one is skipped without being held. A line with bytes that are not UTF-8 (a
// disk or sync fault, an editor in another encoding) is read with each bad sequence replaced by
// U+FFFD, so it costs at most its own record and never the rest of the chat. Line feeds never occur
// inside UTF-8 sequences, so one bad byte cannot run into the next line.
std::optional<ChatFile> readChat(const FileDescriptor& file, std::filesystem::path url, std::string relativePath) {
    struct stat status {};
    // The open descriptor is examined, not the path, so the check and the reads concern the same
    // file. An open that failed arrives here as an empty descriptor and ends as no chat.
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const std::size_t maximumLine = platform::JsonLimits{}.maxBytes;
    ChatFileReader reader;
    std::string line;
    bool skipping = false;
    // Ends a line whether it was kept or skipped, and clears the skipping mark so that the next
    // line is read normally. Blank lines never reach the reader.
    const auto finishLine = [&] {
        if (!skipping && !line.empty()) {
            if (platform::isWellFormedUTF8(line)) {
                reader.applyLine(line);
            } else {
                reader.applyLine(platform::repairedUTF8(line));
            }
        }
        line.clear();
        skipping = false;
    };
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        // An interrupted read is tried again. Any other error gives up the whole chat, so a caller
        // does not take a part of it for all of it.
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        while (!chunk.empty()) {
            // A line may span several reads: "ab\ncd" and then "e\n" give the lines "ab" and
            // "cde". Without a line feed the piece is the rest of the chunk, and it waits in line
            // for the next read.
            const auto feed = chunk.find('\n');
            const auto piece = chunk.substr(0, feed);
            if (!skipping) {
                // Tested before appending, so the held text never grows beyond the limit. Once
                // over it, the rest of that line is dropped piece by piece up to its line feed.
                if (line.size() + piece.size() > maximumLine) {
                    line.clear();
                    skipping = true;
                } else {
                    line.append(piece);
                }
            }
            if (feed == std::string_view::npos) break;
            finishLine();
            chunk.remove_prefix(feed + 1);
        }
    }
    // The last line may lack its line feed. When the file ends with one, line is empty and this
    // does nothing.
    finishLine();
    return std::move(reader).finish(std::move(url), std::move(relativePath));
}

// The name must be a single component, since O_NOFOLLOW guards only the last one; the folder's
// descriptor stands for the rest. The mode matters only with O_CREAT. appendLocked reads errno
// straight after a failed call, so nothing here may change it once openat has failed.
FileDescriptor openFile(int folder, const std::string& name, int flags, mode_t mode = 0) {
    int descriptor;
    do {
        descriptor = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return FileDescriptor(descriptor);
}

}  // namespace

// The base class is initialized before name_, so the message is built while name still holds its
// text.
ChatArchiveError::ChatArchiveError(std::string name)
    : CodedError(ChatArchiveErrorCode::couldNotWrite, "Could not write the chat at " + name + "."),
      name_(std::move(name)) {}

ChatArchive::ChatArchive(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout,
                         IsCloudOnly isCloudOnly, RequestDownload requestDownload)
    : rootURL_(rootURL.lexically_normal()),
      isCloudOnly_(isCloudOnly ? std::move(isCloudOnly) : IsCloudOnly(&CloudFiles::isCloudOnly)),
      requestDownload_(requestDownload ? std::move(requestDownload) : RequestDownload(&CloudFiles::requestDownload)) {
    // A normalized "/a/b/" keeps its trailing slash and is cut to "/a/b" here, while "/" has no
    // relative path and stays. This comes before the layout is loaded, which uses the final root.
    if (rootURL_.has_relative_path() && !rootURL_.has_filename()) rootURL_ = rootURL_.parent_path();
    folder_ = layout ? layout->chats : VaultLayout::load(rootURL_).chats;
}

// Colons are replaced because some file systems do not allow them in names: 09:26:53 becomes
// 09-26-53.
std::string ChatArchive::timestamp(Date date) {
    auto stamp = platform::iso8601String(date, 0);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

// Compares text only and does not look at the disk. The url is normalized here, but the root has
// to be already, as the constructor leaves it. The slash added to the root keeps "/vault2/x.jsonl"
// from passing as a file of "/vault".
std::string ChatArchive::relativePathFor(const std::filesystem::path& url, const std::filesystem::path& rootURL) {
    const auto file = url.lexically_normal().string();
    auto root = rootURL.string();
    if (root.empty() || root.back() != '/') root += '/';
    if (file.size() > root.size() && file.compare(0, root.size(), root) == 0) return file.substr(root.size());
    return url.filename().string();
}

std::filesystem::path ChatArchive::begin(const ChatHeader& header) {
    const auto name = state_.withLock([&](State& state) { return beginLocked(state, header); });
    return folderURL() / name;
}

std::string ChatArchive::beginLocked(State& state, const ChatHeader& header) {
    const BeneathRoot root(rootURL_);
    const auto folder = root.folder(folder_, BeneathRoot::Folders::create);
    const auto stamp = timestamp(header.createdAt);
    const auto nameFor = [&](unsigned number) {
        return stamp + (number == 1 ? std::string() : "-" + std::to_string(number)) + std::string(extension);
    };
    // The header is written under a hidden name and the file takes its name only once whole, so a
    // process killed while beginning a chat leaves no chat file without its header behind.
    std::optional<platform::PendingFile> pending;
    try {
        // Created in the chats folder itself, and no number has been tried yet, so a failure is
        // reported under the plain name.
        pending.emplace(folder.get(), folderURL(), 0644);
    } catch (const FileError&) {
        throw ChatArchiveError(nameFor(1));
    }
    pending->write(chatRecordLine(ChatRecord{header}));
    // A taken name makes commitIfFree return false and the next number is tried: a second chat of
    // the same second becomes "-2". The map is changed only after the commit, so a failure before
    // it leaves any earlier entry for the id in place.
    for (unsigned number = 1;; ++number) {
        auto name = nameFor(number);
        if (!pending->commitIfFree(name)) continue;
        state.files.insert_or_assign(header.id, Known{name, header});
        return name;
    }
}

void ChatArchive::appendLocked(Known& known, const ChatRecord& record) {
    // Encoded before anything is opened, so a record that cannot be encoded leaves the disk alone.
    const auto line = chatRecordLine(record);
    const BeneathRoot root(rootURL_);
    const auto folder = root.folder(folder_, BeneathRoot::Folders::create);
    std::string bytes;
    // Reading is needed as well as writing, because the last byte is looked at below.
    auto file = openFile(folder.get(), known.name, O_RDWR | O_APPEND);
    if (file) {
        struct stat status {};
        // Starts as a line feed so that an empty file gets no blank first line, and neither does
        // one whose last byte could not be read.
        char last = '\n';
        if (::fstat(file.get(), &status) == 0 && status.st_size > 0 &&
            ::pread(file.get(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
            bytes = "\n";
        }
    } else if (errno == ENOENT) {
        // The file went away since the chat was begun: start it again with its header.
        file = openFile(folder.get(), known.name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0644);
        if (!file && errno == EEXIST) file = openFile(folder.get(), known.name, O_WRONLY | O_APPEND);
        if (!file) throw ChatArchiveError(known.name);
        // A record that is itself a header already serves as the first line, so the remembered one
        // is not written before it.
        if (!std::holds_alternative<ChatHeader>(record.value)) bytes = chatRecordLine(ChatRecord{known.header});
    } else {
        throw ChatArchiveError(known.name);
    }
    // Line feed or header and the record are joined into one text and handed over in a single
    // writeAll.
    bytes += line;
    if (const int error = file.writeAll(bytes); error != 0) {
        throw FileError::fromErrno(error, "write", folderURL() / known.name);
    }
    file.close();
    // Taken over only after the write succeeded, so a file that has to be made again starts with
    // the last header that was really written.
    if (const auto* header = std::get_if<ChatHeader>(&record.value)) known.header = *header;
}

void ChatArchive::append(const ChatRecord& record, const platform::Uuid& chat,
                         const std::function<ChatHeader()>& header) {
    // The first try covers the usual case of a known chat. An exception from the write leaves
    // append at once and does not lead to a new file being begun.
    const bool written = state_.withLock([&](State& state) {
        const auto found = state.files.find(chat);
        if (found == state.files.end()) return false;
        appendLocked(found->second, record);
        return true;
    });
    if (written) return;
    // Called between the two locked steps, so it may take its time or use the archive itself. If
    // it throws, nothing has been written.
    const auto made = header();
    state_.withLock([&](State& state) {
        // Looked up again because the lock was free while the header was made.
        auto found = state.files.find(chat);
        // Another call may have begun the chat meanwhile; then its file is the one.
        if (found == state.files.end()) {
            const auto name = beginLocked(state, made);
            // beginLocked files the chat under the id in the header, so that id is the one to look
            // for.
            found = state.files.find(made.id);
            if (found == state.files.end() || found->second.name != name) {
                // A header whose id is not the chat's: its file takes the record all the same.
                Known known{name, made};
                appendLocked(known, record);
                return;
            }
        }
        appendLocked(found->second, record);
    });
}

std::vector<ChatFile> ChatArchive::list() {
    // Everything the listing needs is fixed when the archive is made; only the map needs the lock.
    std::vector<std::string> names;
    // Declared outside the try block because the folder's descriptor is still needed by the
    // parallel reads far below.
    std::optional<BeneathRoot> root;
    FileDescriptor folder;
    try {
        root.emplace(rootURL_);
        folder = root->folder(folder_);
        // Opening "." gives a second descriptor to hand over to the listing, while folder stays
        // open for the reads.
        FileDescriptor listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing) return {};
        for (auto& entry : platform::directoryEntries(std::move(listing), folderURL())) {
            if (entry.kind != platform::ItemKind::directory && isChatFileName(entry.name)) {
                names.push_back(std::move(entry.name));
            }
        }
    } catch (const FileError&) {
        return {};
    }
    const auto folderURL = this->folderURL();
    // The predicate has a side effect, but erase_if calls it once for each name, so each
    // placeholder's download is asked for once. This happens before any chat file is opened.
    std::erase_if(names, [&](const std::string& name) {
        const auto url = folderURL / name;
        if (!isCloudOnly_(url)) return false;
        requestDownload_(url);
        return true;
    });
    // Each job writes only its own slot, so no lock is needed and the results keep the order of
    // the names. The code below relies on all jobs being finished when concurrentPerform returns.
    std::vector<std::optional<ChatFile>> read(names.size());
    platform::concurrentPerform(names.size(), [&](std::size_t index) {
        const auto file = openFile(folder.get(), names[index], O_RDONLY);
        read[index] = readChat(file, folderURL / names[index], relativePathFor(folderURL / names[index], rootURL_));
    });
    std::vector<ChatFile> chats;
    chats.reserve(read.size());
    for (auto& chat : read) {
        if (chat) chats.push_back(std::move(*chat));
    }
    std::stable_sort(chats.begin(), chats.end(), [](const ChatFile& left, const ChatFile& right) {
        return left.header.createdAt > right.header.createdAt;
    });
    state_.withLock([&](State& state) {
        for (const auto& chat : chats) {
            // An entry that is already there wins, since the chat may have been begun or appended
            // to while the files were read and its header may be newer. If two files carry the
            // same id, the one created later is remembered, as the list is sorted newest first.
            state.files.try_emplace(chat.header.id, Known{chat.url.filename().string(), chat.header});
        }
    });
    return chats;
}

// Opens the path as given and takes no lock, since the map is neither read nor changed.
std::optional<ChatFile> ChatArchive::readAt(const std::filesystem::path& url) const {
    const FileDescriptor file(::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return readChat(file, url, relativePathFor(url, rootURL_));
}

std::optional<ChatFile> ChatArchive::readRelativePath(std::string_view relativePath) {
    // The path is judged by its text before the disk is touched. With the folder "Chats", both
    // "../a.jsonl" and "Chats/sub/a.jsonl" leave parts that differ from the folder's and give
    // none.
    auto parts = components(relativePath);
    if (parts.empty() || !isChatFileName(parts.back())) return std::nullopt;
    const auto name = std::string(parts.back());
    parts.pop_back();
    if (parts != components(folder_)) return std::nullopt;
    // The lock is held during the read too, so no append through this archive can land halfway
    // through it.
    return state_.withLock([&](State& state) -> std::optional<ChatFile> {
        std::optional<ChatFile> chat;
        try {
            const BeneathRoot root(rootURL_);
            const auto folder = root.folder(folder_);
            const auto file = openFile(folder.get(), name, O_RDONLY);
            chat = readChat(file, folderURL() / name, folder_ + "/" + name);
        } catch (const FileError&) {
            return std::nullopt;
        }
        if (chat) state.files.try_emplace(chat->header.id, Known{name, chat->header});
        return chat;
    });
}

// Answers from the map alone, so a chat that was not yet begun, listed or read here gives none,
// and a path is no proof that the file still exists. The name is copied out under the lock and the
// path built after it.
std::optional<std::string> ChatArchive::relativePath(const platform::Uuid& chat) const {
    const auto name = state_.withLock([&](State& state) -> std::optional<std::string> {
        const auto found = state.files.find(chat);
        if (found == state.files.end()) return std::nullopt;
        return found->second.name;
    });
    if (!name) return std::nullopt;
    return relativePathFor(folderURL() / *name, rootURL_);
}

}  // namespace tovu
