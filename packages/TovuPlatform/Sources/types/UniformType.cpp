/*
 * Answers questions about file types, such as which type an extension stands for or whether one
 * type is a kind of another, from a fixed table built into the program. A UniformType wraps a
 * pointer to one table row, so its getters read straight from that row. Lookups scan the table
 * from the top, and conformance climbs from a row through the identifiers of its parents. The
 * table is constant and nothing here changes state, so calls may come in any order.
 */
#include "TovuPlatform/types/UniformType.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace tovu::platform {

// One row of the table. Slots left out of an initializer are empty views, and the code below takes
// an empty view to mean "none".
struct UniformTypeEntry {
    std::string_view identifier;
    // Parents are named by identifier and looked up again on each climb. A misspelt parent still
    // compiles, but descends() then silently treats that branch as a dead end.
    std::array<std::string_view, 2> parents;
    // The first extension is the preferred one.
    std::array<std::string_view, 4> extensions;
    // Empty when the row has no MIME type, even if it has an extension, as with "plist".
    std::string_view mimeType;
};

namespace {

// Identifiers and parents follow the system registry the stored data and peers know. One
// deliberate difference: MPEG-4 audio (.m4a) is audio only, not also an MPEG-4 movie, so that
// recordings never count as video.
constexpr UniformTypeEntry table[] = {
    {"public.item", {}, {}, {}},
    {"public.content", {"public.item"}, {}, {}},
    {"public.data", {"public.item"}, {}, {}},
    {"public.composite-content", {"public.content"}, {}, {}},
    {"public.url", {"public.data"}, {}, {}},
    {"public.file-url", {"public.url"}, {}, {}},
    {"com.apple.property-list", {"public.data"}, {"plist"}, {}},
    {"public.archive", {"public.data"}, {}, {}},
    {"public.zip-archive", {"public.archive"}, {"zip"}, "application/zip"},
    {"org.gnu.gnu-zip-archive", {"public.archive"}, {"gz", "gzip"}, "application/x-gzip"},

    {"public.text", {"public.data", "public.content"}, {}, {}},
    {"public.plain-text", {"public.text"}, {"txt", "text"}, "text/plain"},
    {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown", "mdown"}, "text/markdown"},
    {"public.html", {"public.text"}, {"html", "htm"}, "text/html"},
    {"public.json", {"public.text"}, {"json"}, "application/json"},
    {"public.xml", {"public.text"}, {"xml"}, "application/xml"},
    {"public.comma-separated-values-text", {"public.text"}, {"csv"}, "text/csv"},

    {"public.image", {"public.data", "public.content"}, {}, {}},
    {"public.png", {"public.image"}, {"png"}, "image/png"},
    {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe"}, "image/jpeg"},
    {"com.compuserve.gif", {"public.image"}, {"gif"}, "image/gif"},
    {"public.tiff", {"public.image"}, {"tiff", "tif"}, "image/tiff"},
    {"public.heic", {"public.image"}, {"heic"}, "image/heic"},
    {"public.heif", {"public.image"}, {"heif"}, "image/heif"},
    {"org.webmproject.webp", {"public.image"}, {"webp"}, "image/webp"},
    {"public.avif", {"public.image"}, {"avif"}, "image/avif"},
    {"com.microsoft.bmp", {"public.image"}, {"bmp"}, "image/bmp"},
    {"public.svg-image", {"public.image"}, {"svg"}, "image/svg+xml"},

    {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, "application/pdf"},

    {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}},
    {"public.movie", {"public.audiovisual-content"}, {}, {}},
    {"public.video", {"public.movie"}, {}, {}},
    {"public.mpeg-4", {"public.movie"}, {"mp4"}, "video/mp4"},
    {"com.apple.m4v-video", {"public.mpeg-4"}, {"m4v"}, "video/x-m4v"},
    {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}, "video/quicktime"},
    {"public.avi", {"public.movie"}, {"avi"}, "video/avi"},
    {"org.webmproject.webm", {"public.movie"}, {"webm"}, "video/webm"},
    {"public.mpeg", {"public.movie"}, {"mpeg", "mpg"}, "video/mpeg"},

    {"public.audio", {"public.audiovisual-content"}, {}, {}},
    {"public.mp3", {"public.audio"}, {"mp3"}, "audio/mpeg"},
    {"public.mpeg-4-audio", {"public.audio"}, {"m4a"}, "audio/mp4"},
    {"public.aac-audio", {"public.audio"}, {"aac", "adts"}, "audio/aac"},
    {"com.microsoft.waveform-audio", {"public.audio"}, {"wav", "wave"}, "audio/vnd.wave"},
    {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}, "audio/aiff"},
    {"com.apple.coreaudio-format", {"public.audio"}, {"caf"}, "audio/x-caf"},
    {"org.xiph.flac", {"public.audio"}, {"flac"}, "audio/flac"},
    {"org.xiph.ogg-audio", {"public.audio"}, {"ogg", "oga", "opus"}, "audio/ogg"},
};

// Compares identifiers exactly, case included. The pointer returned leads into the static table,
// so it stays valid for the life of the program; null means the identifier has no row.
const UniformTypeEntry* find(std::string_view identifier) {
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [&](const auto& entry) { return entry.identifier == identifier; });
    return found == std::end(table) ? nullptr : &*found;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so "jp" does not match "jpg".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Folds only A to Z, whatever the locale; the bytes of non-ASCII characters must match
        // exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Depth-first climb that compares row addresses, which works because an identifier has a single
// row. It ends because parents in the table never lead back to their descendants; a cycle added
// there could recurse without end.
bool descends(const UniformTypeEntry& entry, const UniformTypeEntry* ancestor) {
    if (&entry == ancestor) return true;
    return std::any_of(entry.parents.begin(), entry.parents.end(), [&](std::string_view parent) {
        const auto* parentEntry = parent.empty() ? nullptr : find(parent);
        return parentEntry && descends(*parentEntry, ancestor);
    });
}

}  // namespace

// Takes the extension without its dot. The first row listing it wins, so an extension added to two
// rows would always give the upper one. For example, "JPG" matches the second slot of public.jpeg,
// whose preferred extension is "jpeg".
std::optional<UniformType> UniformType::forFilenameExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    for (const auto& entry : table) {
        for (const auto candidate : entry.extensions) {
            if (!candidate.empty() && equalIgnoringASCIICase(candidate, extension)) return UniformType(&entry);
        }
    }
    return std::nullopt;
}

// For identifiers that may be unknown: a missing row gives nullopt, where named() throws.
std::optional<UniformType> UniformType::forIdentifier(std::string_view identifier) {
    const auto* entry = find(identifier);
    return entry ? std::optional(UniformType(entry)) : std::nullopt;
}

// For identifiers written in the code. Renaming or removing a row that an accessor below relies on
// shows up only as a logic_error when that accessor is called.
UniformType UniformType::named(std::string_view identifier) {
    const auto* entry = find(identifier);
    if (!entry) throw std::logic_error("unknown built-in type " + std::string(identifier));
    return UniformType(entry);
}

UniformType UniformType::item() { return named("public.item"); }
UniformType UniformType::data() { return named("public.data"); }
UniformType UniformType::text() { return named("public.text"); }
UniformType UniformType::plainText() { return named("public.plain-text"); }
UniformType UniformType::markdown() { return named("net.daringfireball.markdown"); }
UniformType UniformType::image() { return named("public.image"); }
UniformType UniformType::png() { return named("public.png"); }
UniformType UniformType::jpeg() { return named("public.jpeg"); }
UniformType UniformType::gif() { return named("com.compuserve.gif"); }
UniformType UniformType::pdf() { return named("com.adobe.pdf"); }
UniformType UniformType::audiovisualContent() { return named("public.audiovisual-content"); }
UniformType UniformType::movie() { return named("public.movie"); }
// Narrower than movie(): public.mpeg-4 and public.mpeg are children of public.movie, so they
// conform to movie() but not to video().
UniformType UniformType::video() { return named("public.video"); }
UniformType UniformType::audio() { return named("public.audio"); }
UniformType UniformType::url() { return named("public.url"); }
UniformType UniformType::fileURL() { return named("public.file-url"); }
UniformType UniformType::propertyList() { return named("com.apple.property-list"); }

std::string_view UniformType::identifier() const { return entry_->identifier; }

// Reads this row only; a MIME type is not inherited from a parent.
std::optional<std::string_view> UniformType::preferredMIMEType() const {
    return entry_->mimeType.empty() ? std::nullopt : std::optional(entry_->mimeType);
}

std::optional<std::string_view> UniformType::preferredFilenameExtension() const {
    return entry_->extensions[0].empty() ? std::nullopt : std::optional(entry_->extensions[0]);
}

// Every type conforms to itself, and the relation runs one way. For example, com.apple.m4v-video
// climbs through public.mpeg-4 to public.movie, so it conforms to movie(), but movie() does not
// conform to it.
bool UniformType::conforms(const UniformType& other) const { return descends(*entry_, other.entry_); }

}  // namespace tovu::platform
