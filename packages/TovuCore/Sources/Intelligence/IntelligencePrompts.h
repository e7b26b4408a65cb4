#pragma once

#include <string>

// The instruction texts sent with the built-in text tasks, used character for character.
namespace tovu::IntelligencePrompts {

const std::string& fidelityRules();
const std::string& transcriptCleanup();
const std::string& titleGeneration();
const std::string& chatTitleGeneration();
const std::string& metadataExtraction();
// `metadataExtraction`, a blank line and `jsonReplyRule`.
const std::string& metadataExtractionJSON();
const std::string& noteStructuring();
const std::string& summarySynthesis();
// The rule appended to other instructions when a JSON metadata reply is wanted.
const std::string& jsonReplyRule();

}  // namespace tovu::IntelligencePrompts
