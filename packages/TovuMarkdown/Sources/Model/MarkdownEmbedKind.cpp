/*
 * Sorts a source by its extension, first against fixed tables and then, for an extension they
 * lack, against the platform's type hierarchy. The tables hold lower-case entries, so the
 * extension is lower-cased before it is compared.
 */
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/types/UniformType.h"

#include <algorithm>
#include <array>
#include <string>

namespace tovu::MarkdownEmbedKinds {
namespace {

constexpr std::array<std::string_view, 12> imageExtensions{"png",  "jpg", "jpeg", "gif", "webp", "heic",
                                                           "heif", "bmp", "tiff", "tif", "svg",  "avif"};
constexpr std::array<std::string_view, 12> audioExtensions{"aac", "m4a",  "mp3", "wav",  "aiff", "aif",
                                                           "caf", "flac", "ogg", "opus", "3gp",  "weba"};
constexpr std::array<std::string_view, 9> videoExtensions{"mp4",  "mov", "m4v",  "mkv", "avi",
                                                          "webm", "mpg", "mpeg", "ogv"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

std::string_view rawValue(MarkdownEmbedKind kind) {
    switch (kind) {
        case MarkdownEmbedKind::image:
            return "image";
        case MarkdownEmbedKind::audio:
            return "audio";
        case MarkdownEmbedKind::video:
            return "video";
        case MarkdownEmbedKind::pdf:
            return "pdf";
        case MarkdownEmbedKind::file:
            return "file";
        case MarkdownEmbedKind::note:
            return "note";
    }
    // Reached only by a value outside the enumeration.
    return "file";
}

// Compares against `rawValue`, so both directions share one spelling, and the match is
// case-sensitive. A new kind must be added to this list as well, or its text would not read back.
std::optional<MarkdownEmbedKind> fromRawValue(std::string_view text) {
    for (const auto kind : {MarkdownEmbedKind::image, MarkdownEmbedKind::audio, MarkdownEmbedKind::video,
                            MarkdownEmbedKind::pdf, MarkdownEmbedKind::file, MarkdownEmbedKind::note}) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

// The result points into `path` and must not outlive it. Slashes at the end are dropped first, so
// "a/photo.PNG/" gives "PNG".
std::string_view pathExtension(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
    return component.substr(dot + 1);
}

MarkdownEmbedKind of(std::string_view source) {
    std::string extension = platform::lowercased(pathExtension(source));
    const auto hash = source.find('#');
    // "report.pdf#page=2" first yields "pdf#page=2", so the part before the "#" is read again and
    // gives "pdf". "track#1.mp3" yields "mp3" at once and keeps its "#" as part of the name.
    if ((extension.empty() || extension.find('#') != std::string::npos) && hash != std::string_view::npos) {
        extension = platform::lowercased(pathExtension(source.substr(0, hash)));
    }
    if (extension.empty() || extension == "md") return MarkdownEmbedKind::note;
    if (contains(imageExtensions, extension)) return MarkdownEmbedKind::image;
    if (contains(audioExtensions, extension)) return MarkdownEmbedKind::audio;
    if (contains(videoExtensions, extension)) return MarkdownEmbedKind::video;
    if (extension == "pdf") return MarkdownEmbedKind::pdf;
    using platform::UniformType;
    const auto type = UniformType::forFilenameExtension(extension);
    // An extension without a known type, or with one that is not plain data, is shown as a file.
    if (!type || !type->conforms(UniformType::data())) return MarkdownEmbedKind::file;
    if (type->conforms(UniformType::image())) return MarkdownEmbedKind::image;
    // Audio must be tested before audiovisual content: in the type hierarchy audio is a kind of
    // audiovisual content, so the other order would turn sounds into videos.
    if (type->conforms(UniformType::audio())) return MarkdownEmbedKind::audio;
    if (type->conforms(UniformType::audiovisualContent()) || type->conforms(UniformType::movie())) {
        return MarkdownEmbedKind::video;
    }
    if (type->conforms(UniformType::pdf())) return MarkdownEmbedKind::pdf;
    return MarkdownEmbedKind::file;
}

}  // namespace tovu::MarkdownEmbedKinds
