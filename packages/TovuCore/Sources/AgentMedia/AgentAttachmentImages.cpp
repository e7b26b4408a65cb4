/*
 * Turns a file's bytes into the attachment record for the model, choosing a route by path and then
 * by picture header. Documents keep their bytes; a picture does so only when its type may pass and
 * it is one page within the side limit. Other supported pictures become JPEG.
 */
#include "TovuCore/AgentMedia/AgentAttachmentImages.h"

#include "TovuPlatform/image/PictureThumbnail.h"

#include <algorithm>
#include <utility>

namespace tovu::AgentAttachmentLoader {

AgentAttachment attachment(const std::string& path, std::string data) {
    if (const auto document = documentType(path)) {
        // Taken before the move below, which gives the bytes away.
        const auto size = static_cast<std::int64_t>(data.size());
        return AgentAttachment{path, AgentAttachment::Kind::file, std::string(*document), size, std::move(data)};
    }
    const auto passed = passableImageType(path);
    if (!isSupported(path)) throw LoadError::unsupported(path);
    // The header first: a small file can declare billions of pixels.
    const auto properties = platform::pictureProperties(std::string_view(data));
    if (!properties ||
        static_cast<long long>(properties->pixelWidth) * static_cast<long long>(properties->pixelHeight) >
            largestPixels) {
        throw LoadError::undecodableImage(path);
    }
    // A picture with several pages is re-encoded even when its type and size would pass.
    if (passed && properties->pageCount == 1 && properties->pixelWidth > 0 && properties->pixelHeight > 0 &&
        std::max(properties->pixelWidth, properties->pixelHeight) <= longestSide) {
        const auto size = static_cast<std::int64_t>(data.size());
        return AgentAttachment{path, AgentAttachment::Kind::image, std::string(*passed), size, std::move(data)};
    }
    auto jpeg = platform::jpegThumbnail(data, longestSide, 85);
    if (!jpeg) throw LoadError::undecodableImage(path);
    const auto size = static_cast<std::int64_t>(jpeg->size());
    return AgentAttachment{path, AgentAttachment::Kind::image, "image/jpeg", size, std::move(*jpeg)};
}

}  // namespace tovu::AgentAttachmentLoader
