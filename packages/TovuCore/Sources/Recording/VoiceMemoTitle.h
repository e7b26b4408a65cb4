#pragma once

#include "TovuCore/Recording/VoiceMemo.h"

#include <string>

namespace tovu::NoteFileName {

// "Untitled" for a stored kind `note`, else the kind's word, a space and the time stamp of
// the recording's start.
std::string defaultTitle(const VoiceMemo& memo);

}  // namespace tovu::NoteFileName
