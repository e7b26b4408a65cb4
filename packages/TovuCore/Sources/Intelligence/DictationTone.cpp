/*
 * Converts a dictation tone to and from its stored text, gives it a display label and turns it
 * into the styling field of a VeskControl. Reading compares the text with what rawValue returns
 * for each tone, so both directions share one table. The receiving application matters only to the
 * dynamic tone; a fixed tone is used as it is.
 */
#include "TovuCore/Intelligence/DictationTone.h"

namespace tovu {

// fromRawValue matches these strings, so after a change here a value stored under the old text
// reads as dynamic.
std::string_view DictationTones::rawValue(DictationTone tone) {
    switch (tone) {
        case DictationTone::dynamic:
            return "dynamic";
        case DictationTone::casual:
            return "casual";
        case DictationTone::semiCasual:
            return "semi-casual";
        case DictationTone::semiFormal:
            return "semi-formal";
        case DictationTone::formal:
            return "formal";
    }
    return "dynamic";
}

std::string_view DictationTones::label(DictationTone tone) {
    switch (tone) {
        case DictationTone::dynamic:
            return "Dynamic";
        case DictationTone::casual:
            return "Casual";
        case DictationTone::semiCasual:
            return "Semi-casual";
        case DictationTone::semiFormal:
            return "Semi-formal";
        case DictationTone::formal:
            return "Formal";
    }
    return "Dynamic";
}

// The match is exact and case-sensitive: "semi-casual" gives semiCasual, while its label
// "Semi-casual" gives nothing.
std::optional<DictationTone> DictationTones::fromRawValue(std::string_view text) {
    for (auto tone : allCases) {
        if (rawValue(tone) == text) {
            return tone;
        }
    }
    return std::nullopt;
}

DictationTone DictationTones::fromStoredValue(std::optional<std::string_view> stored) {
    return stored ? fromRawValue(*stored).value_or(DictationTone::dynamic) : DictationTone::dynamic;
}

VeskControl::Styling DictationTones::styling(DictationTone tone, std::optional<std::string_view> application) {
    using Styling = VeskControl::Styling;
    switch (tone) {
        case DictationTone::casual:
            return Styling::casual;
        case DictationTone::semiCasual:
            return Styling::semiCasual;
        case DictationTone::semiFormal:
            return Styling::semiFormal;
        case DictationTone::formal:
            return Styling::formal;
        // Leaves the switch instead of returning, so that this tone alone reaches the application
        // check.
        case DictationTone::dynamic:
            break;
    }
    // The one application known to want less formal text: the platform's messages app.
    if (application && *application == "com.apple.MobileSMS") {
        return Styling::semiCasual;
    }
    // Also the result when no application is given.
    return fallback;
}

VeskControl DictationTones::control(DictationTone tone, std::optional<std::string_view> application, VeskControl base) {
    base.styling = styling(tone, application);
    return base;
}

}  // namespace tovu
