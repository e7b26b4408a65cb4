/*
 * Prepares attachments for a note and builds the edits that insert or remove their embeds.
 * fileType() and preferredNameFrom() choose a type and a name for incoming data, and markdown()
 * writes the embed for a name. The two edit functions change nothing themselves: they return the
 * range to replace, the new text and the selection that fits the text afterwards.
 */
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"

#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/types/UniformType.h"

#include <algorithm>

namespace tovu {

using platform::UniformType;

MarkdownAttachment MarkdownAttachment::fromData(std::string bytes, std::string preferredName) {
    return MarkdownAttachment{std::move(bytes), std::move(preferredName)};
}

MarkdownAttachment MarkdownAttachment::fromFile(std::filesystem::path file, std::optional<std::string> preferredName) {
    // The name is taken from the path before the next line moves the path away.
    std::string name = preferredName ? std::move(*preferredName) : file.filename().string();
    return MarkdownAttachment{std::move(file), std::move(name)};
}

// The whole list is searched for a file URL first, so one at the end still wins over a data type
// at the start.
std::optional<std::string> MarkdownAttachment::fileType(const std::vector<std::string>& registeredTypeIdentifiers) {
    for (const auto& identifier : registeredTypeIdentifiers) {
        const auto type = UniformType::forIdentifier(identifier);
        if (type && type->conforms(UniformType::fileURL())) return std::string(UniformType::fileURL().identifier());
    }
    for (const auto& identifier : registeredTypeIdentifiers) {
        const auto type = UniformType::forIdentifier(identifier);
        // These kinds are passed over before the data test, so a text type is not returned even
        // when it also conforms to data.
        if (!type || type->conforms(UniformType::url()) || type->conforms(UniformType::text()) ||
            type->conforms(UniformType::propertyList())) {
            continue;
        }
        if (type->conforms(UniformType::data())) return identifier;
    }
    return std::nullopt;
}

// A name that already has an extension is kept. Otherwise the type's preferred one is added, so
// "photo" with "png" becomes "photo.png"; a type without one leaves the name bare.
std::optional<std::string> MarkdownAttachment::preferredNameFrom(const std::optional<std::string>& suggestedName,
                                                                 std::string_view typeIdentifier) {
    if (!suggestedName || suggestedName->empty()) return std::nullopt;
    if (!MarkdownEmbedKinds::pathExtension(*suggestedName).empty()) return suggestedName;
    if (const auto type = UniformType::forIdentifier(typeIdentifier)) {
        if (const auto extension = type->preferredFilenameExtension())
            return *suggestedName + "." + std::string(*extension);
    }
    return suggestedName;
}

std::string MarkdownAttachment::markdown(std::string_view embedding) {
    // A "|" or "]]" in the name would be read as syntax inside the double brackets, so such names
    // take the link form, as images do.
    if (MarkdownEmbedKinds::of(embedding) != MarkdownEmbedKind::image &&
        embedding.find('|') == std::string_view::npos && embedding.find("]]") == std::string_view::npos) {
        return "![[" + std::string(embedding) + "]]";
    }
    return "![](" + escape(embedding) + ")";
}

std::string MarkdownAttachment::escape(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == ' ' || c == '(' || c == ')') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

MarkdownEdit MarkdownAttachment::editInserting(const std::vector<std::string>& names, std::u16string_view text,
                                               platform::Utf16Range selection) {
    const auto length = static_cast<std::int64_t>(text.size());
    const std::int64_t start = std::clamp<std::int64_t>(selection.location, 0, length);
    const std::int64_t count = std::clamp<std::int64_t>(selection.length, 0, length - start);
    const auto before = text.substr(0, static_cast<std::size_t>(start));
    const auto after = text.substr(static_cast<std::size_t>(start + count));

    std::u16string replacement;
    // The embed must start its own line, so a break is added unless the insertion is at the start
    // of the text or just after a newline.
    if (!before.empty() && before.back() != u'\n') replacement.push_back(u'\n');
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) replacement.push_back(u'\n');
        replacement += platform::toUTF16(markdown(names[i]));
    }
    // A newline already following the selection supplies the second break, so either way one blank
    // line separates the embed from later text.
    replacement += after.starts_with(u'\n') ? u"\n" : u"\n\n";
    const auto caret = start + static_cast<std::int64_t>(replacement.size());
    return MarkdownEdit{{start, count}, std::move(replacement), {caret, 0}};
}

MarkdownEdit MarkdownAttachment::editRemovingEmbed(platform::Utf16Range embed, std::u16string_view text,
                                                   platform::Utf16Range selection) {
    const auto length = static_cast<std::int64_t>(text.size());
    platform::Utf16Range removal = platform::paragraphRange(text, platform::clampedRange(embed, text));
    if (removal.end() < length) {
        const auto next = platform::paragraphRange(text, {removal.end(), 0});
        // The unit at location - 1 ends the line above, so a newline at location - 2 means that
        // line is empty. In "a\n\n![[f]]\n\nb" the removal {3, 7} grows to {3, 8}, which leaves
        // "a\n\nb" with one blank line instead of two.
        const bool blankAbove = removal.location == 0 || (removal.location >= 2 && text[removal.location - 2] == u'\n');
        if (next.length == 1 && blankAbove) removal.length += 1;
    }
    // Carries a position over the removal: with {3, 8}, 2 stays, 5 falls back to 3 and 12 becomes
    // 4.
    const auto map = [&](std::int64_t position) {
        if (position < removal.location) return position;
        if (position < removal.end()) return removal.location;
        return position - removal.length;
    };
    const std::int64_t start = map(selection.location);
    const std::int64_t end = map(selection.end());
    return MarkdownEdit{removal, u"", {start, std::max<std::int64_t>(0, end - start)}};
}

}  // namespace tovu
