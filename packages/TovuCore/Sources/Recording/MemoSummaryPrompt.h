#pragma once

#include "TovuCore/Recording/VoiceMemo.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The instructions that turn a recording into its note's text: a meeting is summarized in the
// third person for the note's owner, every other recording has its spoken words cleaned up. When
// the note exists already, a second block asks for the whole updated note, keeping what the user
// wrote.
namespace MemoSummaryPrompt {

extern const std::string_view bodyInstructions;
extern const std::string_view mergeInstructions;
extern const std::string_view cleanupInstructions;
extern const std::string_view cleanupMergeInstructions;

// `kind` is the recording's effective kind.
std::string instructions(VoiceMemo::Kind kind, const std::optional<std::string>& ownerName, bool merging);
std::string ownerContext(VoiceMemo::Kind kind, const std::optional<std::string>& ownerName);
// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> cleanedOwnerName(const std::optional<std::string>& name);

}  // namespace MemoSummaryPrompt

}  // namespace tovu
