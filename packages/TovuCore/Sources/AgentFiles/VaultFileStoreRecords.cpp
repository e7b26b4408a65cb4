/*
 * Turns vault file failures into text that can be shown, and supplies the content revisions and
 * kind names that go with them. Each StoreError builds its message from a code and a path, and the
 * path goes through shownPathInMessage, which first makes NUL bytes visible and then shortens long
 * text. Platform file errors take another way: describedInVault swaps the absolute path in their
 * message for one relative to the vault root, shortened by the same function. Nothing here touches
 * the disk or changes shared state.
 */
#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>

namespace tovu {

using Code = VaultFileStore::StoreErrorCode;

// A revision is the SHA-256 of the content alone, in hex, so equal bytes give equal revisions
// whatever the path or time of writing. That lets the writing code return the revision of a text
// it has just stored without reading the file back.
VaultFileRevision VaultFileRevision::bytes(std::string_view data) { return {platform::sha256Hex(data)}; }

std::string_view rawValue(VaultFileKind kind) {
    switch (kind) {
        case VaultFileKind::file:
            return "file";
        case VaultFileKind::directory:
            return "directory";
        case VaultFileKind::symbolicLink:
            return "symbolic_link";
    }
    return "file";
}

namespace {

// The limit is used only for tooLarge and the current revision only for fileChanged; other codes
// ignore them. For invalidPattern the given text is the pattern, not a path.
std::string storeMessage(Code code, const std::string& given, std::int64_t limit,
                         const std::optional<VaultFileRevision>& current) {
    std::string path = shownPathInMessage(given);
    const std::string quoted = "\"" + path + "\"";
    switch (code) {
        case Code::invalidPath:
            return "path " + quoted + " is not a valid vault-relative path";
        case Code::outsideVault:
            return "path " + quoted + " is outside the active vault";
        case Code::protectedPath:
            return "path " + quoted + " is Tovu-managed and read-only";
        case Code::symbolicLink:
            return "path " + quoted + " crosses a symbolic link, which agent tools do not follow";
        case Code::missing:
            return "path " + quoted + " does not exist";
        case Code::alreadyExists:
            return "path " + quoted + " already exists";
        case Code::notAFile:
            return "path " + quoted + " is not a regular file";
        case Code::notADirectory:
            return "path " + quoted + " is not a directory";
        case Code::notEditableText:
            return "path " + quoted + " is not an editable text file";
        case Code::unreadableText:
            return "path " + quoted + " is not valid UTF-8 text";
        case Code::tooLarge:
            return "path " + quoted + " exceeds the " + std::to_string(limit) + "-byte tool limit";
        case Code::expectedRevisionRequired:
            return "expected_revision is required before replacing existing file " + quoted;
        case Code::fileChanged:
            // Without a known current revision the parentheses end in an empty value instead of
            // the call failing.
            return "file_changed: " + quoted + " changed; read it again (current revision " +
                   (current ? current->rawValue : std::string()) + ")";
        case Code::invalidPattern:
            return "pattern " + quoted + " is not a valid regular expression";
        case Code::notDownloaded:
            return "path " + quoted +
                   " is still downloading from iCloud and is not on this device yet; answer from what you have, say "
                   "this note could not be read yet, and suggest asking again shortly";
    }
    return path;
}

}  // namespace

// The base is initialized first, so it reads the path before std::move empties it. path_ keeps the
// path as given, while the messages hold the shortened form.
VaultFileStore::StoreError::StoreError(Code code, std::string path, std::int64_t limit,
                                       std::optional<VaultFileRevision> currentRevision)
    : Error(storeMessage(code, path, limit, currentRevision)),
      code_(code),
      message_(storeMessage(code, path, limit, currentRevision)),
      path_(std::move(path)),
      limit_(limit),
      currentRevision_(std::move(currentRevision)) {}

std::string shownInMessage(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            // A raw NUL would end the message early for whoever reads it as a C string. The
            // replacement is two characters long, so lengths must be measured after this step.
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string shownPathInMessage(std::string_view path) {
    constexpr std::size_t most = 100, head = 60, tail = 30;
    std::string shown = shownInMessage(path);
    // A character takes at least one byte, so 100 bytes or fewer can't exceed 100 characters and
    // the grapheme search is skipped.
    if (shown.size() <= most) return shown;
    const std::string_view text = shown;
    // Text over 100 bytes may still be within 100 characters, as with accented letters or emoji;
    // the prefix then covers it all.
    if (platform::graphemePrefix(text, most).size() == text.size()) return shown;
    const std::string_view first = platform::graphemePrefix(text, head);
    // The last characters are found in a window of the last bytes, so that quoting a text of
    // megabytes never lists the ends of all its characters; a cluster that the window's start cuts
    // is never among the last thirty unless clusters are hundreds of bytes long, and then the
    // quote ends with the window.
    constexpr std::size_t window = 4096;
    std::size_t start = text.size() > window ? text.size() - window : 0;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto ends = platform::graphemeEnds(text.substr(start));
    // The end of the character before the last thirty is where the tail starts: with 150 ends,
    // ends[119] closes character 120, leaving 121 to 150.
    std::size_t from = ends.size() > tail ? start + ends[ends.size() - tail - 1] : start;
    // With very long clusters the window can begin inside the head, and this keeps the two parts
    // from overlapping.
    from = std::max(from, first.size());
    return std::string(first) + "\u2026" + std::string(text.substr(from));
}

std::string VaultFileStore::describedInVault(const std::exception& error) const {
    const auto* failure = dynamic_cast<const platform::FileError*>(&error);
    if (failure == nullptr) return error.what();
    const std::string absolute = failure->path().string();
    const std::string& root = root_.path().string();
    std::string_view relative = absolute;
    if (absolute == root) {
        // The root itself would leave an empty relative path, so it is shown as a slash.
        relative = "/";
    } else if (absolute.size() > root.size() && absolute.starts_with(root) && absolute[root.size()] == '/') {
        // The slash check keeps a sibling out: with root /a/vault, /a/vault2/x doesn't match,
        // while /a/vault/n/x.md loses nine characters and becomes n/x.md.
        relative.remove_prefix(root.size() + 1);
    } else {
        return error.what();
    }
    std::string message = error.what();
    const std::string quoted = "\u201C" + absolute + "\u201D";
    const auto at = message.find(quoted);
    // The path is replaced only where it stands in curly quotes; a message without that form is
    // returned unchanged.
    if (at == std::string::npos) return message;
    message.replace(at, quoted.size(), "\u201C" + shownPathInMessage(relative) + "\u201D");
    return message;
}

// Gives the bare name of the code, with no path or other detail; a value outside the enumerators
// gives an empty view.
std::string_view describe(Code code) {
    switch (code) {
        case Code::invalidPath:
            return "invalidPath";
        case Code::outsideVault:
            return "outsideVault";
        case Code::protectedPath:
            return "protectedPath";
        case Code::symbolicLink:
            return "symbolicLink";
        case Code::missing:
            return "missing";
        case Code::alreadyExists:
            return "alreadyExists";
        case Code::notAFile:
            return "notAFile";
        case Code::notADirectory:
            return "notADirectory";
        case Code::notEditableText:
            return "notEditableText";
        case Code::unreadableText:
            return "unreadableText";
        case Code::tooLarge:
            return "tooLarge";
        case Code::expectedRevisionRequired:
            return "expectedRevisionRequired";
        case Code::fileChanged:
            return "fileChanged";
        case Code::invalidPattern:
            return "invalidPattern";
        case Code::notDownloaded:
            return "notDownloaded";
    }
    return "";
}

}  // namespace tovu
