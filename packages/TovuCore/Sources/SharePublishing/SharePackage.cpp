#include "TovuCore/SharePublishing/SharePackage.h"

#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteLinkPreview.h"
#include "TovuCore/SharePublishing/SharePicture.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/types/UniformType.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tovu {

namespace {

using Kind = SharePackage::LeftOut::Kind;

std::string baseName(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension of the last component, without its dot; empty when there is none.
std::string extensionOf(std::string_view path) {
    const std::string name = baseName(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(std::string_view path) {
    const std::string ext = extensionOf(path);
    return std::string(ext.empty() ? path : path.substr(0, path.size() - ext.size() - 1));
}

std::string_view trimmedSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string relativePath(const std::filesystem::path& file, const std::filesystem::path& root) {
    const std::string path = platform::standardizedPath(file).string();
    const std::string prefix = platform::standardizedPath(root).string() + "/";
    if (path.starts_with(prefix)) return path.substr(prefix.size());
    return baseName(path);
}

// The first path that no other in the package has, the used ones being held as ExportArchiveName
// keys; the number goes into the last component, which keeps within the name limit.
std::string availablePath(const std::string& path, const std::set<std::string>& used) {
    if (!used.contains(ExportArchiveName::key(path))) return path;
    const std::string ext = extensionOf(path);
    const std::string base = withoutExtension(path);
    const std::size_t slash = base.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    for (int n = 2;; ++n) {
        std::string candidate = folder;
        candidate += platform::fittedName(std::string_view(base).substr(folder.size()), " " + std::to_string(n),
                                          ext.empty() ? "" : "." + ext);
        if (!used.contains(ExportArchiveName::key(candidate))) return candidate;
    }
}

// The body's lines as a share carries them: front matter gone, CR LF as LF, comments removed.
std::vector<std::string> sharedLines(std::string_view markdown) {
    std::string body = NoteDocument::split(markdown).body;
    for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at)) body.erase(at, 1);
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const auto end = body.find('\n', at);
        lines.push_back(body.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return ExportMarkdownParser::removingComments(lines);
}

void addOnce(std::vector<SharePackage::LeftOut>& list, SharePackage::LeftOut entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
}

class Packer {
public:
    Packer(const std::string& notePath, const std::filesystem::path& vaultRoot,
           const SharePackage::RemoteImageFetcher& remote)
        : store_(vaultRoot), remote_(remote) {
        package.manifest.note = notePath;
        package.manifest.files.push_back({1, notePath, "text/markdown"});
        used_.insert(ExportArchiveName::key(notePath));
    }

    SharePackage package;

    std::optional<std::string> resolve(const std::string& target) {
        if (const auto known = byTarget_.find(target); known != byTarget_.end()) return answer(target, known->second);
        if (const auto kind = SharePackage::leftOutKind(target)) {
            leave(target, *kind);
            return std::nullopt;
        }
        const auto file = store_.url(target);
        if (!file) {
            leave(target, Kind::picture);
            return std::nullopt;
        }
        const std::string rel = relativePath(*file, store_.rootURL());
        if (const auto known = byFile_.find(rel); known != byFile_.end()) {
            byTarget_[target] = known->second;
            return answer(target, known->second);
        }
        if (package.pictures.size() < SharePackage::maxPictures) {
            if (auto picture = SharePicture::reencode(*file);
                picture && total_ + picture->data.size() <= SharePackage::maxShareBytes) {
                const std::string path = availablePath(withoutExtension(rel) + "." + picture->fileExtension, used_);
                used_.insert(ExportArchiveName::key(path));
                const auto object = static_cast<std::int64_t>(package.pictures.size()) + 2;
                total_ += picture->data.size();
                package.manifest.files.push_back({object, path, picture->mimeType});
                package.pictures[object] = std::move(picture->data);
                byTarget_[target] = path;
                byFile_[rel] = path;
                return answer(target, path);
            }
        }
        leave(target, Kind::picture);
        return std::nullopt;
    }

    void takeCard(const std::vector<std::string>& lines) {
        const auto fields = SharePackage::richLinkFields(lines);
        for (const char* key : {"image", "favicon"}) {
            const auto field = fields.find(key);
            if (field == fields.end() || !platform::lowercasedASCII(field->second).starts_with("http")) continue;
            const std::string& url = field->second;
            const auto& remotes = package.manifest.remoteImages;
            if (std::any_of(remotes.begin(), remotes.end(), [&](const auto& r) { return r.url == url; })) continue;
            if (package.pictures.size() >= SharePackage::maxPictures || !remote_) continue;
            const auto bytes = remote_(url);
            if (!bytes) continue;
            auto picture = SharePicture::reencode(std::string_view(*bytes));
            if (!picture || total_ + picture->data.size() > SharePackage::maxShareBytes) continue;
            const auto object = static_cast<std::int64_t>(package.pictures.size()) + 2;
            total_ += picture->data.size();
            package.manifest.remoteImages.push_back({object, url, picture->mimeType});
            package.pictures[object] = std::move(picture->data);
        }
    }

    void leave(const std::string& target, Kind kind) { addOnce(package.leftOut, {baseName(target), kind}); }

private:
    static std::optional<std::string> answer(const std::string& target, const std::string& path) {
        if (platform::lowercasedASCII(baseName(target)) == platform::lowercasedASCII(baseName(path)))
            return std::nullopt;
        return target.find('/') != std::string::npos ? path : baseName(path);
    }

    AttachmentStore store_;
    const SharePackage::RemoteImageFetcher& remote_;
    std::map<std::string, std::string> byTarget_;
    std::map<std::string, std::string> byFile_;
    std::set<std::string> used_;
    std::size_t total_ = SharePackage::heldBackBytes;
};

}  // namespace

SharePackage::Failure::Failure(FailureCase)
    : CodedError(FailureCase::noteTooLarge, "This note is too large to share.") {}

std::optional<SharePackage::LeftOut::Kind> SharePackage::leftOutKind(std::string_view target) {
    const std::string ext = platform::lowercasedASCII(extensionOf(target));
    if (ext.empty() || ext == "md") return Kind::note;
    const auto type = platform::UniformType::forFilenameExtension(ext);
    if (!type || !type->conforms(platform::UniformType::data())) return Kind::file;
    if (type->conforms(platform::UniformType::image())) return std::nullopt;
    if (type->conforms(platform::UniformType::audio())) return Kind::recording;
    if (type->conforms(platform::UniformType::movie()) || type->conforms(platform::UniformType::video()))
        return Kind::video;
    if (type->conforms(platform::UniformType::pdf())) return Kind::pdf;
    return Kind::file;
}

std::map<std::string, std::string> SharePackage::richLinkFields(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> fields;
    for (const auto& line : lines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key =
            platform::lowercasedASCII(std::string(trimmedSpaces(std::string_view(line).substr(0, colon))));
        std::string value(trimmedSpaces(std::string_view(line).substr(colon + 1)));
        bool decoded = false;
        if (value.starts_with('"')) {
            try {
                const auto parsed = nlohmann::json::parse(value);
                if (parsed.is_string()) {
                    value = parsed.get<std::string>();
                    decoded = true;
                }
            } catch (const std::exception&) {
            }
        }
        if (!decoded) {
            for (bool stripped = true; stripped && !value.empty();) {
                stripped = false;
                for (const std::string_view quote : {"\"", "'", "\u201c", "\u201d", "\u2018", "\u2019"}) {
                    if (value.starts_with(quote)) {
                        value.erase(0, quote.size());
                        stripped = true;
                    }
                    if (value.ends_with(quote)) {
                        value.erase(value.size() - quote.size());
                        stripped = true;
                    }
                }
            }
        }
        if (!key.empty() && !value.empty()) fields.emplace(key, value);
    }
    return fields;
}

SharePackage SharePackage::make(std::string_view markdown, const std::string& notePath,
                                const std::filesystem::path& vaultRoot, bool allowDownload, bool allowAddToTovu,
                                const RemoteImageFetcher& remoteImage) {
    std::vector<std::string> lines = sharedLines(markdown);

    Packer packer(notePath, vaultRoot, remoteImage);
    std::optional<std::string> fence;
    bool card = false;
    std::vector<std::string> cardLines;
    for (auto& line : lines) {
        const std::string_view trimmed = trimmedSpaces(line);
        if (!fence) {
            if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
                fence = std::string(trimmed.substr(0, 3));
                card = NoteLinkPreview::fenceLanguage(line).has_value();
                cardLines.clear();
                continue;
            }
            line = rewritingEmbeds(line, [&](const std::string& target) { return packer.resolve(target); });
            continue;
        }
        if (trimmed.starts_with(*fence)) {
            if (card) packer.takeCard(cardLines);
            fence.reset();
            continue;
        }
        if (card) cardLines.push_back(line);
    }

    std::string shared;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n > 0) shared += '\n';
        shared += lines[n];
    }
    if (shared.size() > maxNoteBytes) throw Failure(FailureCase::noteTooLarge);
    SharePackage package = std::move(packer.package);
    package.markdown = std::move(shared);
    package.manifest.allowDownload = allowDownload;
    package.manifest.allowAddToTovu = allowAddToTovu;
    return package;
}

std::vector<SharePackage::LeftOut> SharePackage::plannedLeftOut(std::string_view markdown) {
    std::vector<LeftOut> planned;
    std::set<std::string> pictures;
    std::optional<std::string> fence;
    for (const auto& line : sharedLines(markdown)) {
        const std::string_view trimmed = trimmedSpaces(line);
        if (fence) {
            if (trimmed.starts_with(*fence)) fence.reset();
            continue;
        }
        if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
            fence = std::string(trimmed.substr(0, 3));
            continue;
        }
        rewritingEmbeds(line, [&](const std::string& target) -> std::optional<std::string> {
            if (const auto kind = leftOutKind(target)) {
                addOnce(planned, {baseName(target), *kind});
            } else if (pictures.insert(target).second && pictures.size() > maxPictures) {
                addOnce(planned, {baseName(target), Kind::picture});
            }
            return std::nullopt;
        });
    }
    return planned;
}

std::string SharePackage::manifestJSON(const Manifest& manifest) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : manifest.files)
        files.push_back({{"object", file.object}, {"path", file.path}, {"type", file.type}});
    nlohmann::json remote = nlohmann::json::array();
    for (const auto& image : manifest.remoteImages) {
        remote.push_back({{"object", image.object}, {"type", image.type}, {"url", image.url}});
    }
    return nlohmann::json{{"allowAddToTovu", manifest.allowAddToTovu},
                          {"allowDownload", manifest.allowDownload},
                          {"files", std::move(files)},
                          {"format", manifest.format},
                          {"note", manifest.note},
                          {"remoteImages", std::move(remote)}}
        .dump();
}

std::vector<std::string> SharePackage::objects() const {
    std::vector<std::string> list{manifestJSON(manifest), markdown};
    for (const auto& [object, bytes] : pictures) list.push_back(bytes);
    return list;
}

}  // namespace tovu
