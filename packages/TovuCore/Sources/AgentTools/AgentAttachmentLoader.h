#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuPlatform/base/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

enum class AgentAttachmentLoadErrorCode { unsupported, undecodableImage };

// Prepares a vault file for the model: documents go as files, pictures as images the model can
// take (passed on, or re-encoded as a JPEG).
//
// Contract:
// - Supported: the image types png, jpg, jpeg, gif, webp (passed on when they can be), heic,
//   heif, tif, tiff, bmp (always converted) and the document types pdf, doc, docx, rtf, odt, ods,
//   odp, ppt, pptx, xls, xlsx, by the lower-cased extension.
// - A document keeps its bytes with its MIME type. A passable picture with one frame, a known size
//   and a longer side of at most 2048 is passed on unchanged; any other picture becomes a JPEG of
//   at most 2048 on its longer side, orientation applied, quality 85, no metadata, transparency on
//   white ("image/jpeg", byteCount its size).
// - A picture whose header says more than 100 megapixels is refused as undecodableImage before
//   anything is decoded, as is one that cannot be decoded.
// - The pictures are prepared by attachment() of TovuAgentMedia (AgentMedia/AgentAttachmentImages.h),
//   which a program binds into the tool box; here are the types and the documents.
namespace AgentAttachmentLoader {

class LoadError : public CodedError<AgentAttachmentLoadErrorCode> {
public:
    static LoadError unsupported(const std::string& path);
    static LoadError undecodableImage(const std::string& path);
    const std::string& path() const { return path_; }

private:
    LoadError(AgentAttachmentLoadErrorCode code, const std::string& path, const std::string& message)
        : CodedError(code, message), path_(path) {}
    std::string path_;
};

inline constexpr int longestSide = 2048;
inline constexpr long long largestPixels = 100'000'000;

bool isSupported(std::string_view path);
// The MIME type of a document's extension (lower-cased); none for pictures and other files.
std::optional<std::string_view> documentType(std::string_view path);
// The MIME type of a picture that may be passed on unchanged; none for the others.
std::optional<std::string_view> passableImageType(std::string_view path);
// What prepares a supported file for the model (attachment() where the program links it).
using Preparing = std::function<AgentAttachment(const std::string& path, std::string data)>;

}  // namespace AgentAttachmentLoader

}  // namespace tovu
