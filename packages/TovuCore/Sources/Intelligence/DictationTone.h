#pragma once

#include "TovuCore/Intelligence/VeskProvider.h"

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// How formal cleaned-up dictation should be. `dynamic` adapts to the application that receives
// the dictation: less formal in a chat application, semi-formal everywhere else.
enum class DictationTone { dynamic, casual, semiCasual, semiFormal, formal };

namespace DictationTones {

inline constexpr std::array<DictationTone, 5> allCases{DictationTone::dynamic, DictationTone::casual,
                                                       DictationTone::semiCasual, DictationTone::semiFormal,
                                                       DictationTone::formal};
inline constexpr VeskControl::Styling fallback = VeskControl::Styling::semiFormal;

std::string_view rawValue(DictationTone tone);
std::string_view label(DictationTone tone);
std::optional<DictationTone> fromRawValue(std::string_view text);
// A missing or damaged setting reads as `dynamic`.
DictationTone fromStoredValue(std::optional<std::string_view> stored);
// The styling a tone asks for in the application with that bundle identifier.
VeskControl::Styling styling(DictationTone tone, std::optional<std::string_view> application);
// `base` with its styling replaced.
VeskControl control(DictationTone tone, std::optional<std::string_view> application, VeskControl base);

}  // namespace DictationTones

}  // namespace tovu
