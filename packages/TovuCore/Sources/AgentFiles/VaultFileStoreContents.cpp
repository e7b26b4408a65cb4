/*
 * Answers questions about single files: their revision, description, bytes, text lines and free
 * names beside them. A path is first resolved to a place, then opened without following a link,
 * checked on the open descriptor and read from it. readText builds on snapshot and so inherits its
 * size limit and revision, while fileInfo adds a hash to what describe learns without opening the
 * file. Nothing here changes the vault.
 */
#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/text/AsciiRuns.h"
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

// Hashes the whole file in place, with no size limit, from the same descriptor whose type was
// checked. `mutation` only tells resolve how strictly to judge the path.
VaultFileRevision VaultFileStore::revision(const std::string& path, bool mutation) const {
    const auto resolved = resolve(path, mutation, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    if (!stampOf(file.get(), resolved.place->path()).regular) throw StoreError(Code::notAFile, resolved.display);
    return {platform::sha256HexOfDescriptor(file.get())};
}

// Device and inode together identify a file, so two spellings of a path or two hard links compare
// equal. A link is compared as itself, not as its target. False also covers a path that cannot be
// resolved or looked at, so it does not prove that the files differ.
bool VaultFileStore::pathsNameOneFile(const std::string& a, const std::string& b) const {
    try {
        const auto first = resolve(a, false, false);
        const auto second = resolve(b, false, false);
        const auto x = stampAt(first.place->folder(), nameOrSelf(*first.place));
        const auto y = stampAt(second.place->folder(), nameOrSelf(*second.place));
        return x && y && x->device == y->device && x->inode == y->inode;
    } catch (const std::exception&) {
        return false;
    }
}

// The name is only found free, not reserved: another writer can take it before the caller does, so
// the later creation must still refuse a taken name.
std::string VaultFileStore::availablePath(const std::string& preferredFileName, const std::string& folder) const {
    const auto resolved = resolve(folder, true, false);
    const auto status = stampAt(resolved.place->folder(), nameOrSelf(*resolved.place));
    if (!status || !S_ISDIR(status->mode)) throw StoreError(Code::notADirectory, resolved.display);
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::string_view name = preferredFileName;
    while (!name.empty() && isSpace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && isSpace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    // Checked after trimming, so a name of nothing but white space is refused too. A slash would
    // lead out of the folder that was resolved.
    if (name.empty() || name.find('/') != std::string_view::npos)
        throw StoreError(Code::invalidPath, preferredFileName);
    // Only the last dot counts, and one at the front starts no extension: "a.tar.gz" splits into
    // "a.tar" and "gz", while ".env" is all base.
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string base(hasExtension ? name.substr(0, dot) : name);
    const std::string extension(hasExtension ? name.substr(dot + 1) : std::string_view{});
    const auto folderDescriptor = root_.folder(resolved.relative);
    // The first try has no number and the second has " 2", so "note.md" is followed by "note 2.md"
    // and then "note 3.md".
    for (int number = 1;; ++number) {
        const std::string candidate = platform::fittedName(
            base, number == 1 ? std::string() : " " + std::to_string(number), hasExtension ? "." + extension : "");
        struct stat ignored {};
        // A file that is only in the cloud occupies its name through its placeholder: "note.md" is
        // also taken when ".note.md.icloud" exists. Links are not followed, so a dangling one
        // still counts as taken.
        const bool taken = ::fstatat(folderDescriptor.get(), candidate.c_str(), &ignored, AT_SYMLINK_NOFOLLOW) == 0 ||
                           ::fstatat(folderDescriptor.get(), ("." + candidate + ".icloud").c_str(), &ignored,
                                     AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken) return resolved.relative.empty() ? candidate : resolved.relative + "/" + candidate;
    }
}

// Leaves the revision unset, since that takes reading the file; fileInfo adds it.
VaultFileInfo VaultFileStore::describe(const Resolved& resolved) const {
    const auto& place = *resolved.place;
    const auto item = platform::detail::itemInfoAt(place.folder(), nameOrSelf(place), place.path());
    VaultFileInfo info;
    info.path = resolved.relative;
    // Whatever is neither a link nor a directory is told as a file.
    info.kind = item.kind == platform::ItemKind::symbolicLink ? VaultFileKind::symbolicLink
                : item.kind == platform::ItemKind::directory  ? VaultFileKind::directory
                                                              : VaultFileKind::file;
    std::vector<std::string_view> components;
    for (const auto piece : split(resolved.relative)) {
        // Splitting the root's empty path gives one empty piece; dropping it leaves the root with
        // no components.
        if (!piece.empty()) components.push_back(piece);
    }
    const bool isProtectedEntry = isProtected(components);
    info.size = info.kind == VaultFileKind::directory ? 0 : static_cast<std::int64_t>(item.size);
    info.modifiedAt = item.modifiedAt;
    info.isReadable = info.kind != VaultFileKind::symbolicLink;
    info.isTextEditable =
        info.kind == VaultFileKind::file && !isProtectedEntry && isEditableTextPath(resolved.relative);
    // The vault's root can be described but not managed, hence the test for an empty path.
    info.isManageable = !isProtectedEntry && info.kind != VaultFileKind::symbolicLink && !resolved.relative.empty();
    info.createdAt = item.createdAt;
    return info;
}

VaultFileInfo VaultFileStore::fileInfo(const std::string& path) const {
    const auto resolved = resolve(path, false, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    auto info = describe(resolved);
    // Only a file has contents to hash; directories and links come back without a revision.
    if (info.kind == VaultFileKind::file) {
        const auto file = openFile(*resolved.place, resolved.display);
        info.revision = VaultFileRevision{platform::sha256HexOfDescriptor(file.get())};
    }
    return info;
}

// The revision is computed from the very bytes returned, so the two agree even if the file changes
// during or after the read.
VaultFileSnapshot VaultFileStore::snapshot(const std::string& path, std::int64_t maximumBytes, bool mutation) const {
    const auto resolved = resolve(path, mutation, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    const auto stamp = stampOf(file.get(), resolved.place->path());
    if (!stamp.regular) throw StoreError(Code::notAFile, resolved.display);
    // Refuses a large file before any of it is read into memory.
    if (stamp.size > maximumBytes) throw StoreError(Code::tooLarge, resolved.display, maximumBytes);
    auto data = readAll(file.get(), resolved.place->path());
    // The file may have grown between the stat and the end of the read, so the limit is checked
    // again on what was really read.
    if (static_cast<std::int64_t>(data.size()) > maximumBytes)
        throw StoreError(Code::tooLarge, resolved.display, maximumBytes);
    // Must come before the return, which moves `data` away.
    auto revision = VaultFileRevision::bytes(data);
    return {resolved.relative, std::move(data), std::move(revision)};
}

namespace {

// Splits at line feeds, carriage returns (CR LF as one break), NEL, LS, PS, VT and FF; a final
// break leaves an empty last line.
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        // Every break starts with a byte below 0x0E or above ASCII.
        index += platform::asciiRunLength(text.substr(index), 0x0E, '\n', '\n');
        if (index == text.size()) break;
        const auto c = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            length = 1;
        } else if (c == '\r') {
            // A CR LF pair is taken whole, or it would add an empty line between the two.
            length = index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x85) {
            length = 2;
        } else if (c == 0xE2 && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[index + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[index + 2]) == 0xA9)) {
            length = 3;
        }
        // The byte starts no break, such as a tab or part of another multibyte character. Stepping
        // by one byte cannot find a false break in well-formed UTF-8, as 0xC2 and 0xE2 occur there
        // only as first bytes.
        if (length == 0) {
            ++index;
            continue;
        }
        lines.push_back(text.substr(start, index - start));
        index += length;
        start = index;
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

VaultTextRead VaultFileStore::readText(const std::string& path, int startLine, int lineCount) const {
    waitForDownload(path);
    const auto snapshot = this->snapshot(path, maximumReadBytes, false);
    if (!isEditableTextPath(snapshot.path)) throw StoreError(Code::notEditableText, snapshot.path);
    if (!platform::isWellFormedUTF8(snapshot.data)) throw StoreError(Code::unreadableText, snapshot.path);
    const auto lines = textLines(snapshot.data);
    const auto count = static_cast<std::size_t>(std::clamp(lineCount, 1, 2000));
    // A start of 0 or less reads from the first line. One past the end leaves no lines to take:
    // with 10 lines, startLine becomes 11, endLine 10, and the content is empty.
    const std::size_t first = std::min(static_cast<std::size_t>(std::max(startLine - 1, 0)), lines.size());
    const std::size_t end = std::min(lines.size(), first + count);
    VaultTextRead read;
    read.path = snapshot.path;
    read.startLine = static_cast<int>(first) + 1;
    read.content.reserve(std::min<std::size_t>(snapshot.data.size(), maximumReadChunkBytes));
    std::int64_t total = 0;
    std::size_t taken = 0;
    for (std::size_t index = first; index < end; ++index) {
        // Each line after the first also pays for the line feed that joins it to the one before.
        const auto size = static_cast<std::int64_t>(lines[index].size()) + (taken == 0 ? 0 : 1);
        if (total + size > maximumReadChunkBytes) {
            // A first line that is too large is an error, because an empty chunk would give the
            // caller no way forward. A later one just ends the chunk before it, and the caller can
            // go on from endLine + 1.
            if (taken == 0) {
                throw StoreError(Code::tooLarge, snapshot.path + " line " + std::to_string(index + 1),
                                 maximumReadChunkBytes);
            }
            break;
        }
        // All kinds of break come back as a line feed, so the content may differ from the file's
        // bytes.
        if (taken != 0) read.content.push_back('\n');
        read.content.append(lines[index]);
        total += size;
        ++taken;
    }
    read.endLine = static_cast<int>(first + taken);
    read.totalLines = static_cast<int>(lines.size());
    read.revision = snapshot.revision;
    read.isTruncated = read.endLine < read.totalLines;
    return read;
}

std::optional<PDFTextRead> VaultFileStore::readPDFText(const std::string& path, int startPage,
                                                       int maximumCharacters) const {
    // Comes before resolve, so that `exists` tells the state after the wait.
    waitForDownload(path);
    const auto resolved = resolve(path, false, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    if (!stampOf(file.get(), resolved.place->path()).regular) throw StoreError(Code::notAFile, resolved.display);
    // The document is read from the descriptor checked here, not reopened by its path.
    if (!options_.readPDF) return std::nullopt;
    return options_.readPDF(file.get(), resolved.relative, startPage, maximumCharacters);
}

}  // namespace tovu
