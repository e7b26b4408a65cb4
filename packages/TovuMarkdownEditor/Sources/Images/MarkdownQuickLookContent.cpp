/*
 * Decodes the picture the preview panel shows for a file. The file name's extension alone sends it
 * to the PDF path; other files must first yield picture properties, which also cap the decoded
 * size. Each failure ends in the same empty answer.
 */
#include "TovuMarkdownEditor/Images/MarkdownQuickLookContent.h"

#include "TovuPlatform/image/PdfThumbnail.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuUI/Views/PreviewPanel.h"

#include <algorithm>

namespace tovu {

namespace {

bool isPdf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

}  // namespace

std::optional<ui::Image> quickLookPicture(const std::filesystem::path& file, int longestSide) {
    std::optional<platform::Image> decoded;
    if (isPdf(file)) {
        decoded = platform::pdfThumbnail(file, longestSide);
    } else if (auto properties = platform::pictureProperties(file)) {
        const int longest = std::max(properties->uprightWidth(), properties->uprightHeight());
        // The source's own longest side caps the request: with longestSide 1024, an 800 by 600
        // picture is asked for at 800 and a 4000 by 3000 one at 1024.
        decoded = platform::pictureThumbnail(file, longest > 0 ? std::min(longest, longestSide) : longestSide);
    }
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    return ui::Image{decoded->width, decoded->height, std::move(decoded->rgba)};
}

void installQuickLookContent() { ui::PreviewPanel::setContentLoader(quickLookPicture); }

}  // namespace tovu
