/*
 * Maps the file name's extension to a type and hands the file to the picture, PDF or video maker,
 * whichever type it conforms to first.
 */
#include "TovuPlatform/image/FileThumbnail.h"

#include "TovuPlatform/image/PdfThumbnail.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/image/VideoThumbnail.h"
#include "TovuPlatform/types/UniformType.h"

namespace tovu::platform {

std::optional<Image> fileThumbnail(const std::filesystem::path& file, int pixels) {
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        // The type lookup takes the extension without its dot: ".png" becomes "png". A name
        // without an extension looks up an empty one.
        extension.erase(0, 1);
    }
    const auto type = UniformType::forFilenameExtension(extension);
    if (!type) {
        return std::nullopt;
    }
    if (type->conforms(UniformType::image())) {
        return pictureThumbnail(file, pixels);
    }
    if (type->conforms(UniformType::pdf())) {
        return pdfThumbnail(file, pixels);
    }
    if (type->conforms(UniformType::movie())) {
        return videoThumbnail(file, pixels);
    }
    return std::nullopt;
}

}  // namespace tovu::platform
