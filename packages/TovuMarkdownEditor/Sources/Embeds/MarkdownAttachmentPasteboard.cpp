/*
 * Turns pasteboard contents into attachments, trying file addresses first, then PNG, then TIFF.
 * Each later form is reached only when the earlier one gave nothing, so a list of files that all
 * get skipped still lets a picture through.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownAttachmentPasteboard.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace tovu::MarkdownAttachmentPasteboard {
namespace {

// The path of a "file://" address on this machine; none for other addresses.
std::optional<std::filesystem::path> filePath(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    constexpr std::string_view scheme = "file://";
    if (line.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    line.remove_prefix(scheme.size());
    // Nine characters are the host name without its slash, so localhost/tmp/a becomes /tmp/a.
    if (line.starts_with("localhost/")) line.remove_prefix(9);
    if (!line.starts_with('/')) return std::nullopt;  // another host's file
    // The query and fragment are cut before decoding, so an encoded %23 in a file name survives as
    // a real # character.
    line = line.substr(0, line.find_first_of("?#"));
    const auto decoded = platform::removingPercentEncoding(line);
    // A decoded NUL would end the C string given to stat early, and another path would be tested.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*decoded);
}

std::vector<MarkdownAttachment> fromFiles(const ui::Pasteboard& pasteboard) {
    std::vector<MarkdownAttachment> files;
    const auto list = pasteboard.data(ui::Pasteboard::fileURL);
    if (!list) return files;
    std::string_view rest(*list);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        // The last line may lack a newline; the rest then becomes empty and the loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto path = filePath(line);
        if (!path) continue;
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back(MarkdownAttachment::fromFile(*path));
    }
    return files;
}

std::optional<std::string> pngOfPicture(const std::string& bytes) {
    const auto properties = platform::pictureProperties(std::string_view(bytes));
    if (!properties) return std::nullopt;
    // The longer upright side is passed as the thumbnail's size, so the size asked for is the
    // picture's own.
    const int side = std::max(properties->uprightWidth(), properties->uprightHeight());
    const auto picture = platform::pictureThumbnail(std::string_view(bytes), side);
    if (!picture) return std::nullopt;
    return platform::pngData(*picture);
}

}  // namespace

std::string defaultName(Date now) {
    const platform::DateFormatter format("yyyy-MM-dd 'at' HH.mm.ss", platform::currentLocaleIdentifier(),
                                         platform::TimeZone::current());
    return "Pasted image " + format.string(now) + ".png";
}

std::vector<MarkdownAttachment> read(const ui::Pasteboard& pasteboard, Date now) {
    auto files = fromFiles(pasteboard);
    if (!files.empty()) return files;
    if (auto png = pasteboard.data(ui::Pasteboard::png)) {
        return {MarkdownAttachment::fromData(std::move(*png), defaultName(now))};
    }
    // A TIFF that cannot be decoded or encoded falls through to the empty result.
    if (const auto tiff = pasteboard.data(ui::Pasteboard::tiff)) {
        if (auto png = pngOfPicture(*tiff)) return {MarkdownAttachment::fromData(std::move(*png), defaultName(now))};
    }
    return {};
}

}  // namespace tovu::MarkdownAttachmentPasteboard
