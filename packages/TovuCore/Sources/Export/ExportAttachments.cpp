/*
 * Turns the names and addresses a note mentions into pictures and attachments of the export.
 * attachedImage and attach both ask resolveAttachment_ for a path, but the first copies the file's
 * bytes into the tree, while the second only records the path in attachments_ and hands out an
 * archive name. webImage embeds the bytes remoteImage_ gives and otherwise keeps the address.
 * attach checks new names against the shared reservedNames_, so the name a file gets depends on
 * the order of calls.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"

#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/types/UniformType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovu {
namespace {

// A regular file's bytes; none for anything else, opened without blocking, so that a named pipe
// or a device in the vault cannot hang or flood the export.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    const platform::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    // Asked of the open descriptor, not the path, so the type checked belongs to the very file
    // read below.
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // The size seen here is the upper limit: later growth is not read, and if the file shrinks,
    // pread returns 0 and the resize below drops the unfilled tail.
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(descriptor.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

std::optional<std::string> ExportMarkdownParser::imageMIMEType(std::string_view bytes) {
    const auto has = [&](std::size_t at, std::string_view signature) {
        return bytes.substr(at, signature.size()) == signature;
    };
    if (has(0, "\x89PNG")) return "image/png";
    if (has(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (has(0, "GIF8")) return "image/gif";
    // substr throws when its start lies past the end, so the length test must come before the look
    // at offset 8; offset 4 below needs the same.
    if (bytes.size() >= 12 && has(0, "RIFF") && has(8, "WEBP")) return "image/webp";
    if (bytes.size() >= 12 && has(4, "ftypavif")) return "image/avif";
    return std::nullopt;
}

std::optional<ExportImage> ExportMarkdownParser::attachedImage(std::string_view name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    // Covers a missing extension and a lone dot: "a" gives "" and "a." gives ".", so substr(1)
    // below is never empty.
    if (extension.size() < 2) return std::nullopt;
    const auto type = platform::UniformType::forFilenameExtension(extension.substr(1));
    if (!type || !type->conforms(platform::UniformType::image()) || !type->preferredMIMEType()) return std::nullopt;
    if (!resolveAttachment_) return std::nullopt;
    const auto file = resolveAttachment_(name);
    if (!file) return std::nullopt;
    auto bytes = readWhole(*file);
    if (!bytes) return std::nullopt;
    return ExportImage::fromData(std::move(*bytes), std::string(*type->preferredMIMEType()));
}

std::optional<std::string> ExportMarkdownParser::attach(std::string_view name) {
    if (!resolveAttachment_) return std::nullopt;
    const auto file = resolveAttachment_(name);
    struct stat status {};
    // Only a regular file travels: a folder, a pipe or a device has no contents to archive.
    if (!file || ::stat(file->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto standardized = platform::standardizedPath(*file);
    // One file reached by two names keeps its first archive name and is listed once.
    for (const auto& attachment : attachments_) {
        if (platform::standardizedPath(attachment.fileURL) == standardized) return attachment.archiveName;
    }
    const std::filesystem::path component = file->filename();
    const std::string base = component.stem().string();
    const std::string extension = component.extension().string();
    std::string candidate = ExportArchiveName::part(base, extension);
    // With "scan.pdf" taken, the base "scan" is tried with " 2.pdf", then " 3.pdf", until the key
    // is free.
    for (int number = 2; reservedNames_.count(ExportArchiveName::key(candidate)) > 0; ++number)
        candidate = ExportArchiveName::part(base, " " + std::to_string(number) + extension);
    reservedNames_.insert(ExportArchiveName::key(candidate));
    attachments_.push_back(NoteExportAttachment{*file, candidate});
    return candidate;
}

std::optional<ExportImage> ExportMarkdownParser::webImage(std::string_view url, std::string alt) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed || !parsed->isHTTP()) return std::nullopt;
    if (remoteImage_) {
        if (auto bytes = remoteImage_(url)) {
            // Bytes with no known signature fall through to the remote form. alt is moved only in
            // the return here, so it is still whole there.
            if (const auto type = imageMIMEType(*bytes))
                return ExportImage::fromData(std::move(*bytes), *type, std::move(alt));
        }
    }
    return ExportImage::fromRemote(std::string(url), std::move(alt));
}

}  // namespace tovu
