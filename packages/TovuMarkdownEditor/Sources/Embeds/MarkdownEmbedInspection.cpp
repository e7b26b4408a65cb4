/*
 * Reads a media file's length and, for a video, its picture shape, and turns the length into the
 * card's detail text.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedInspection.h"

#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"
#include "TovuPlatform/audio/MediaInspection.h"

namespace tovu {

MarkdownEmbedInspection::Result MarkdownEmbedInspection::inspect(const std::filesystem::path& file,
                                                                 MarkdownEmbedKind kind) {
    Result result;
    if (kind != MarkdownEmbedKind::audio && kind != MarkdownEmbedKind::video) return result;
    const platform::MediaInspection media = platform::inspectMedia(file);
    result.duration = media.duration;
    result.subtitle = media.duration ? MarkdownEmbedMetrics::clock(*media.duration) : "";
    // Audio never gets a shape, even when its container holds a picture track, so its card keeps
    // its height.
    if (kind == MarkdownEmbedKind::video && media.video) result.contentAspect = media.video->aspect();
    return result;
}

}  // namespace tovu
