#include "TovuCore/Export/ExportMarkdownParser.h"

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/types/UniformType.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tovu {
namespace {

std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

}  // namespace

std::optional<std::string> ExportMarkdownParser::imageMIMEType(std::string_view bytes) {
    const auto has = [&](std::size_t at, std::string_view signature) {
        return bytes.substr(at, signature.size()) == signature;
    };
    if (has(0, "\x89PNG")) return "image/png";
    if (has(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (has(0, "GIF8")) return "image/gif";
    if (bytes.size() >= 12 && has(0, "RIFF") && has(8, "WEBP")) return "image/webp";
    if (bytes.size() >= 12 && has(4, "ftypavif")) return "image/avif";
    return std::nullopt;
}

std::optional<ExportImage> ExportMarkdownParser::attachedImage(std::string_view name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension.size() < 2) return std::nullopt;
    const auto type = platform::UniformType::forFilenameExtension(extension.substr(1));
    if (!type || !type->conforms(platform::UniformType::image()) || !type->preferredMIMEType()) return std::nullopt;
    if (!resolveAttachment_) return std::nullopt;
    const auto file = resolveAttachment_(name);
    if (!file) return std::nullopt;
    auto bytes = readWhole(*file);
    if (!bytes) return std::nullopt;
    return ExportImage::fromData(std::move(*bytes), std::string(*type->preferredMIMEType()));
}

std::optional<std::string> ExportMarkdownParser::attach(std::string_view name) {
    if (!resolveAttachment_) return std::nullopt;
    const auto file = resolveAttachment_(name);
    struct stat status {};
    if (!file || ::stat(file->c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    const auto standardized = platform::standardizedPath(*file);
    for (const auto& attachment : attachments_) {
        if (platform::standardizedPath(attachment.fileURL) == standardized) return attachment.archiveName;
    }
    const std::filesystem::path component = file->filename();
    std::string candidate = component.string();
    const std::string base = component.stem().string();
    const std::string extension = component.extension().string();
    for (int number = 2; reservedNames_.count(platform::lowercased(candidate)) > 0; ++number) {
        candidate = base;
        candidate.append(" ").append(std::to_string(number)).append(extension);
    }
    reservedNames_.insert(platform::lowercased(candidate));
    attachments_.push_back(NoteExportAttachment{*file, candidate});
    return candidate;
}

std::optional<ExportImage> ExportMarkdownParser::webImage(std::string_view url, std::string alt) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed || !parsed->isHTTP()) return std::nullopt;
    if (remoteImage_) {
        if (auto bytes = remoteImage_(url)) {
            if (const auto type = imageMIMEType(*bytes))
                return ExportImage::fromData(std::move(*bytes), *type, std::move(alt));
        }
    }
    return ExportImage::fromRemote(std::string(url), std::move(alt));
}

}  // namespace tovu
