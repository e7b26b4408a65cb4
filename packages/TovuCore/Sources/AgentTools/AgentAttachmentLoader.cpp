/*
 * Decides from a path's extension alone whether a file can be attached, and under which MIME type.
 * Three tables divide the extensions into pictures that may pass as they are, pictures to convert,
 * and documents. Each query extracts the lower-cased extension and looks it up in the tables it
 * concerns; the file itself is not opened here.
 */
#include "TovuCore/AgentTools/AgentAttachmentLoader.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tovu::AgentAttachmentLoader {

namespace {

struct Type {
    std::string_view extension;
    std::string_view mimeType;
};

// Pictures the model takes as they are, when they are small enough and still.
constexpr std::array passable{
    Type{"png", "image/png"}, Type{"jpg", "image/jpeg"},  Type{"jpeg", "image/jpeg"},
    Type{"gif", "image/gif"}, Type{"webp", "image/webp"},
};
// No MIME types here: these pictures are sent as JPEG, so the type of the source is not needed.
constexpr std::array<std::string_view, 5> converted{"heic", "heif", "tif", "tiff", "bmp"};
constexpr std::array documents{
    Type{"pdf", "application/pdf"},
    Type{"doc", "application/msword"},
    Type{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Type{"rtf", "application/rtf"},
    Type{"odt", "application/vnd.oasis.opendocument.text"},
    Type{"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    Type{"odp", "application/vnd.oasis.opendocument.presentation"},
    Type{"ppt", "application/vnd.ms-powerpoint"},
    Type{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    Type{"xls", "application/vnd.ms-excel"},
    Type{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
};

// Gives the lower-cased text after the last dot of the file name: "a/Scan.PDF" gives "pdf". A name
// without a dot, or with its only dot in front, such as ".pdf", gives an empty text, which is in
// none of the tables.
std::string extension(std::string_view path) {
    const auto slash = path.rfind('/');
    // The folders are cut off first, so the dot in "v1.2/readme" is not taken for the start of an
    // extension.
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : platform::lowercased(name.substr(dot + 1));
}

// Expects the extension already lower-cased, as extension() returns it, because the comparison is
// exact.
template <std::size_t N>
std::optional<std::string_view> mimeType(const std::array<Type, N>& types, std::string_view extension) {
    const auto found =
        std::find_if(types.begin(), types.end(), [&](const Type& type) { return type.extension == extension; });
    return found == types.end() ? std::nullopt : std::optional(found->mimeType);
}

}  // namespace

LoadError LoadError::unsupported(const std::string& path) {
    return LoadError(
        AgentAttachmentLoadErrorCode::unsupported, path,
        "\"" + shownPathInMessage(path) +
            "\" is not a supported attachment. Images (PNG, JPEG, WebP, GIF, HEIC, TIFF, BMP) and documents (PDF, "
            "Word, RTF, ODT, PowerPoint, Excel) are; use read_file for text files.");
}

LoadError LoadError::undecodableImage(const std::string& path) {
    return LoadError(AgentAttachmentLoadErrorCode::undecodableImage, path,
                     "\"" + shownPathInMessage(path) + "\" could not be decoded as an image");
}

// A new extension must go into one of the three tables to be accepted here; the list in the text
// of unsupported() is written by hand and has to follow.
bool isSupported(std::string_view path) {
    const auto kind = extension(path);
    return mimeType(passable, kind) || mimeType(documents, kind) ||
           std::find(converted.begin(), converted.end(), kind) != converted.end();
}

std::optional<std::string_view> documentType(std::string_view path) { return mimeType(documents, extension(path)); }

std::optional<std::string_view> passableImageType(std::string_view path) { return mimeType(passable, extension(path)); }

}  // namespace tovu::AgentAttachmentLoader
