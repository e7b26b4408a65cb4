#include "TovuCore/Intelligence/NoteMetadata.h"

#include "TovuCore/Intelligence/TextLines.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <set>

#include <nlohmann/json.hpp>

namespace tovu {

using platform::CharacterClass;
using platform::trimming;

namespace {

constexpr const char* keys[] = {"topics", "people", "organizations", "places", "suggestedTags"};

template <typename Metadata>
auto lists(Metadata& metadata) {
    return std::array{&metadata.topics, &metadata.people, &metadata.organizations, &metadata.places,
                      &metadata.suggestedTags};
}

std::vector<std::string> tidied(const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        auto trimmed = trimming(entry, CharacterClass::whitespaceAndNewlines);
        if (trimmed.empty()) {
            continue;
        }
        if (seen.insert(platform::lowercased(trimmed)).second) {
            kept.emplace_back(trimmed);
        }
    }
    return kept;
}

// Splits at white space and line breaks, dropping empty parts.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t length = 1;
        bool separator = false;
        if (i < text.size()) {
            // Decode one scalar to test its class.
            char32_t scalar = static_cast<unsigned char>(text[i]);
            if (scalar >= 0x80) {
                int extra = scalar >= 0xF0 ? 3 : scalar >= 0xE0 ? 2 : 1;
                scalar &= (0x3F >> extra);
                for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k) {
                    scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
                }
                length = static_cast<std::size_t>(extra) + 1;
            }
            separator = platform::isMember(scalar, CharacterClass::whitespaceAndNewlines);
        }
        if (i >= text.size() || separator) {
            if (i > start) {
                out.push_back(text.substr(start, i - start));
            }
            start = std::min(text.size(), i + length);
            if (i >= text.size()) {
                break;
            }
        }
        i += length;
    }
    return out;
}

std::string shapedTag(const std::string& tag) {
    auto trimmed = trimming(tag, CharacterClass::whitespaceAndNewlines);
    while (!trimmed.empty() && trimmed.front() == '#') {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && trimmed.back() == '#') {
        trimmed.remove_suffix(1);
    }
    const std::string lower = platform::lowercased(trimmed);
    std::string out;
    for (auto word : words(lower)) {
        if (!out.empty()) {
            out += '-';
        }
        out += word;
    }
    return out;
}

bool isFenceLine(std::string_view line) { return line.starts_with("```"); }

std::string joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            out += '\n';
        }
        out += lines[i];
    }
    return std::string(trimming(out, CharacterClass::whitespaceAndNewlines));
}

}  // namespace

bool NoteMetadata::isEmpty() const {
    return topics.empty() && people.empty() && organizations.empty() && places.empty() && suggestedTags.empty();
}

NoteMetadata NoteMetadata::cleaned() const {
    NoteMetadata out;
    out.topics = tidied(topics);
    out.people = tidied(people);
    out.organizations = tidied(organizations);
    out.places = tidied(places);
    std::vector<std::string> shaped;
    for (const auto& tag : suggestedTags) {
        shaped.push_back(shapedTag(tag));
    }
    out.suggestedTags = tidied(shaped);
    return out;
}

void to_json(nlohmann::ordered_json& json, const NoteMetadata& metadata) {
    json = nlohmann::ordered_json::object();
    auto values = lists(metadata);
    for (std::size_t i = 0; i < values.size(); ++i) {
        json[keys[i]] = *values[i];
    }
}

void to_json(nlohmann::json& json, const NoteMetadata& metadata) {
    nlohmann::ordered_json ordered;
    to_json(ordered, metadata);
    json = nlohmann::json::parse(ordered.dump());
}

void from_json(const nlohmann::json& json, NoteMetadata& metadata) {
    auto values = lists(metadata);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& list = json.at(keys[i]);
        if (!list.is_array()) {
            throw nlohmann::json::type_error::create(302, std::string(keys[i]) + " is not an array", &json);
        }
        std::vector<std::string> entries;
        for (const auto& entry : list) {
            if (!entry.is_string()) {
                throw nlohmann::json::type_error::create(302, std::string(keys[i]) + " holds a non-string", &json);
            }
            entries.push_back(entry.get<std::string>());
        }
        *values[i] = std::move(entries);
    }
}

std::string MarkdownFence::unwrapping(std::string_view reply) {
    const auto lines = TextLines::split(trimming(reply, CharacterClass::whitespaceAndNewlines));
    if (lines.size() < 2 || !isFenceLine(lines.front())) {
        return joined(lines, 0, lines.size());
    }
    std::size_t fences = 0;
    bool innerFence = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isFenceLine(lines[i])) {
            ++fences;
            if (i > 0 && i + 1 < lines.size()) {
                innerFence = true;
            }
        }
    }
    if (trimming(lines.back(), CharacterClass::whitespace) == "```" && !innerFence) {
        return joined(lines, 1, lines.size() - 1);
    }
    return joined(lines, fences % 2 == 1 ? 1 : 0, lines.size());
}

}  // namespace tovu
