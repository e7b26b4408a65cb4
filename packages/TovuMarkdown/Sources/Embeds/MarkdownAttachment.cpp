#include "TovuMarkdown/Embeds/MarkdownAttachment.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedKind.h"
#include "TovuPlatform/types/UniformType.h"

namespace tovu::MarkdownAttachment {

using platform::UniformType;

std::optional<std::string> fileType(const std::vector<std::string>& registeredTypeIdentifiers) {
    for (const auto& identifier : registeredTypeIdentifiers) {
        const auto type = UniformType::forIdentifier(identifier);
        if (type && type->conforms(UniformType::fileURL())) return std::string(UniformType::fileURL().identifier());
    }
    for (const auto& identifier : registeredTypeIdentifiers) {
        const auto type = UniformType::forIdentifier(identifier);
        if (!type || type->conforms(UniformType::url()) || type->conforms(UniformType::text()) ||
            type->conforms(UniformType::propertyList())) {
            continue;
        }
        if (type->conforms(UniformType::data())) return identifier;
    }
    return std::nullopt;
}

std::optional<std::string> preferredName(const std::optional<std::string>& suggestedName, std::string_view typeIdentifier) {
    if (!suggestedName || suggestedName->empty()) return std::nullopt;
    if (!MarkdownEmbedKinds::pathExtension(*suggestedName).empty()) return suggestedName;
    if (const auto type = UniformType::forIdentifier(typeIdentifier)) {
        if (const auto extension = type->preferredFilenameExtension()) return *suggestedName + "." + std::string(*extension);
    }
    return suggestedName;
}

std::string markdown(std::string_view embedding) {
    if (MarkdownEmbedKinds::of(embedding) != MarkdownEmbedKind::image && embedding.find('|') == std::string_view::npos &&
        embedding.find("]]") == std::string_view::npos) {
        return "![[" + std::string(embedding) + "]]";
    }
    std::string escaped;
    for (const char c : embedding) {
        if (c == ' ' || c == '(' || c == ')') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return "![](" + escaped + ")";
}

}  // namespace tovu::MarkdownAttachment
