/*
 * Rewrites links in note text through regex matches and cuts link targets into parts. The parts
 * that spacing and unbracketed return are views into their argument, which must outlive them,
 * while replacingGroup builds a string of its own.
 */
#include "TovuCore/Notes/LinkPatterns.h"

#include "TovuPlatform/text/Regex.h"

namespace tovu::link_patterns {

std::string replacingGroup(std::string_view pattern, std::string_view text,
                           const std::function<std::optional<std::string>(std::string_view)>& replacement) {
    std::vector<platform::RegexMatch> matches;
    try {
        matches = platform::Regex::cached(pattern)->allMatches(text);
    } catch (const platform::RegexError&) {
        return std::string(text);
    }
    std::string result(text);
    // Ranges index the original text, so a longer replacement at byte 40 must not shift a match
    // still waiting at byte 10.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const auto& range = match->groups.at(1);
        if (!range) continue;
        if (auto replaced = replacement(text.substr(range->location, range->length))) {
            result.replace(range->location, range->length, *replaced);
        }
    }
    return result;
}

Spacing spacing(std::string_view target) {
    const std::size_t start = target.find_first_not_of(" \t");
    // A blank target goes whole into the leading part, so the three parts still add up to the
    // input.
    if (start == std::string_view::npos) return {target, {}, {}};
    const std::size_t end = target.find_last_not_of(" \t") + 1;
    return {target.substr(0, start), target.substr(start, end - start), target.substr(end)};
}

Unbracketed unbracketed(std::string_view destination) {
    if (destination.size() > 1 && destination.front() == '<' && destination.back() == '>') {
        return {destination.substr(1, destination.size() - 2), true};
    }
    return {destination, false};
}

}  // namespace tovu::link_patterns
