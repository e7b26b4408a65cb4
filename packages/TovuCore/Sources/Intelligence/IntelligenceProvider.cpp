/*
 * Supplies the default streaming, metadata and title calls of a provider, all built on the
 * one-argument generateText that each provider must implement. Replies are treated as loose text:
 * metadata is cut out of whatever surrounds the JSON, and a title is reduced to one cleaned line.
 * An error thrown by generateText passes through unchanged.
 */
#include "TovuCore/Intelligence/IntelligenceProvider.h"

#include "TovuCore/Intelligence/IntelligencePrompts.h"
#include "TovuCore/Intelligence/TextLines.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <nlohmann/json.hpp>

namespace tovu {

using platform::CharacterClass;
using platform::trimming;

std::string IntelligenceProvider::generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const {
    std::string reply = generateText(request);
    // An empty handler is allowed; calling an empty std::function would throw.
    if (onDelta) {
        onDelta(reply);
    }
    return reply;
}

NoteMetadata IntelligenceProvider::generateMetadata(const IntelligenceRequest& request) const {
    const std::string instructions = request.instructions == IntelligencePrompts::metadataExtraction()
                                         ? IntelligencePrompts::metadataExtractionJSON()
                                         : request.instructions + "\n\n" + IntelligencePrompts::jsonReplyRule();
    const std::string reply = generateText(IntelligenceRequest{request.task, instructions, request.input});
    // Takes the span from the first "{" to the last "}", so "Sure: {...} Done" is reduced to the
    // object. Two separate objects form one span, which then fails to parse.
    const auto open = reply.find('{');
    const auto close = reply.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        throw IntelligenceError::generationFailed("The model did not return JSON.");
    }
    // The final false makes a syntax error come back as a discarded value instead of an exception.
    auto json = nlohmann::json::parse(reply.begin() + static_cast<long>(open),
                                      reply.begin() + static_cast<long>(close) + 1, nullptr, false);
    try {
        if (json.is_discarded() || !json.is_object()) {
            // Thrown only to reach the catch below, so bad syntax and a failed conversion end in
            // the same error.
            throw nlohmann::json::other_error::create(501, "not an object", nullptr);
        }
        return json.get<NoteMetadata>().cleaned();
    } catch (const nlohmann::json::exception&) {
        throw IntelligenceError::generationFailed("The model's JSON could not be read.");
    }
}

std::string IntelligenceProvider::generateTitle(const IntelligenceRequest& request) const {
    return singleLineTitle(generateText(request));
}

namespace {

// Removes the given scalars (as UTF-8 sequences) from both ends.
std::string_view trimmingAny(std::string_view text, std::initializer_list<std::string_view> marks) {
    // Marks can be nested, so passes repeat until one removes nothing: **"Plan"** loses one pair
    // of asterisks in each of the first two passes and the quotes in the third.
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (auto mark : marks) {
            if (text.starts_with(mark)) {
                text.remove_prefix(mark.size());
                changed = true;
            }
            if (!text.empty() && text.ends_with(mark)) {
                text.remove_suffix(mark.size());
                changed = true;
            }
        }
    }
    return text;
}

}  // namespace

std::string singleLineTitle(std::string_view reply) {
    std::string_view chosen;
    for (auto line : TextLines::split(reply)) {
        if (!trimming(line, CharacterClass::whitespace).empty()) {
            chosen = line;
            break;
        }
    }
    auto title = trimming(chosen, CharacterClass::whitespaceAndNewlines);
    title = trimmingAny(title, {"\"", "'", "\u201C", "\u201D", "#", "*"});
    // Removing a mark can expose a space: "# Plan" becomes " Plan" and then "Plan". A reply with
    // only blank lines gives an empty title.
    return std::string(trimming(title, CharacterClass::whitespace));
}

}  // namespace tovu
