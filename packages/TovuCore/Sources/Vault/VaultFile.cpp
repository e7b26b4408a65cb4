/*
 * Sorts vault files into kinds by extension and builds the text shown for them in a list. The kind
 * is worked out from the name on every call, so it follows a changed relativePath. The detail line
 * joins folder, size and date, leaving out what does not apply.
 */
#include "TovuCore/Vault/VaultFile.h"

#include "TovuCore/Notes/NoteRowDate.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/NumberFormatting.h"
#include "TovuPlatform/types/UniformType.h"

#include <array>
#include <vector>

namespace tovu {

namespace vault_file_type {
namespace {

struct Description {
    std::string_view rawValue;
    std::string_view symbolName;
};

// Rows stand in the order of the VaultFileType enumerators, because the enum value is the index in
// both directions. Reordering one without the other would give a kind another kind's texts.
constexpr std::array<Description, 5> descriptions = {{
    {"image", "photo"},
    {"pdf", "doc.richtext"},
    {"audio", "waveform"},
    {"video", "film"},
    {"other", "doc"},
}};

}  // namespace

std::string_view rawValue(VaultFileType type) { return descriptions[static_cast<std::size_t>(type)].rawValue; }
std::string_view symbolName(VaultFileType type) { return descriptions[static_cast<std::size_t>(type)].symbolName; }

std::optional<VaultFileType> fromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < descriptions.size(); ++index) {
        if (descriptions[index].rawValue == raw) return static_cast<VaultFileType>(index);
    }
    return std::nullopt;
}

VaultFileType of(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // Rejects "scan", "scan." and "v1.2/scan", whose last dot belongs to a folder. A name like
    // ".png" passes and is judged by "png".
    if (dot == std::string_view::npos || dot + 1 == fileName.size() ||
        fileName.find('/', dot) != std::string_view::npos) {
        return VaultFileType::other;
    }
    const auto type = platform::UniformType::forFilenameExtension(fileName.substr(dot + 1));
    if (!type) return VaultFileType::other;
    using platform::UniformType;
    if (type->conforms(UniformType::pdf())) return VaultFileType::pdf;
    if (type->conforms(UniformType::image())) return VaultFileType::image;
    if (type->conforms(UniformType::movie()) || type->conforms(UniformType::video())) return VaultFileType::video;
    if (type->conforms(UniformType::audio())) return VaultFileType::audio;
    return VaultFileType::other;
}

}  // namespace vault_file_type

std::string VaultFile::name() const {
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string VaultFile::folder() const {
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

VaultFileType VaultFile::kind() const { return vault_file_type::of(name()); }

std::string VaultFile::detail(const std::optional<std::string>& listedIn, Date now) const {
    std::vector<std::string> parts;
    if (listedIn) {
        std::string shown = folder();
        // A file directly in the listed folder gets no folder part, as the list already shows
        // where it is.
        if (shown != *listedIn) {
            if (!listedIn->empty()) {
                // The listed folder and its slash, counted in characters.
                const std::size_t drop = platform::graphemeCount(*listedIn) + 1;
                // Listed in "Trips", a file in "Trips/2024/May" drops 5 + 1 characters and shows
                // "2024/May". Counting characters instead of bytes still cuts at the right place
                // when the two texts spell an accented letter with different code points. For the
                // root, the whole folder is shown.
                shown = std::string(shown.substr(platform::graphemePrefix(shown, drop).size()));
            }
            parts.push_back(std::move(shown));
        }
    }
    const std::string locale = platform::currentLocaleIdentifier();
    // A file without a known size simply has no size part, and no separator is left behind.
    if (size) parts.push_back(platform::byteCountString(*size, locale));
    parts.push_back(NoteRowDate::text(modifiedAt, now, platform::Calendar::current(), locale));
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += " \u00B7 ";
        text += part;
    }
    return text;
}

}  // namespace tovu
