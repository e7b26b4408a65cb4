/*
 * Flattens Markdown by passing each non-empty line through a fixed run of regular expressions and
 * joining what remains with single spaces. Each pattern sees what the earlier ones left, so their
 * order is part of the result.
 */
#include "TovuCore/AgentChat/ChatReplyLine.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Regex.h"

namespace tovu::ChatReplyLine {

namespace {

using platform::CharacterClass;

std::string trimmed(std::string_view text) { return std::string(platform::trimming(text, CharacterClass::whitespace)); }

const platform::Regex& pattern(std::string_view source) {
    // Compiled once per process; each pattern outlives every call.
    return *platform::Regex::cached(source);
}

// Replaces every match; a step that fails (times out) leaves the text as it was.
void replace(std::string& line, std::string_view source, std::string_view replacement) {
    try {
        line = pattern(source).replacingAll(line, replacement);
    } catch (const platform::RegexError&) {
    }
}

bool isRuleLine(const std::string& line) {
    try {
        return pattern(R"(^([-*_=|:\s]{3,})$)").fullMatch(line);
    } catch (const platform::RegexError&) {
        return false;
    }
}

std::string strip(std::string_view text) {
    std::string line = trimmed(text);
    // The block mark goes first because the task box pattern is anchored to the start: "- [x] Buy
    // **milk**" becomes "[x] Buy **milk**", then "Buy **milk**", then "Buy milk".
    replace(line, R"(^(#{1,6}\s+|[-*+]\s+|>\s*|\d+[.)]\s+))", "");
    if (isRuleLine(line)) return {};
    replace(line, R"(^\[[ xX/-]\]\s*)", "");
    // Links with an alias must go before plain ones, whose pattern would turn "[[Plan|the plan]]"
    // into "Plan|the plan" instead of "the plan".
    replace(line, R"(!?\[\[[^\]|]+\|([^\]]+)\]\])", "$1");
    replace(line, R"(!?\[\[([^\]]+)\]\])", "$1");
    replace(line, R"(\[([^\]]*)\]\([^)]*\))", "$1");
    replace(line, R"((\*\*|__|\*|_|`))", "");
    return trimmed(line);
}

}  // namespace

std::string from(std::string_view text) {
    std::string joined;
    for (const auto line : platform::nonEmptyLines(text)) {
        auto stripped = strip(line);
        if (stripped.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += stripped;
    }
    return trimmed(joined);
}

}  // namespace tovu::ChatReplyLine
