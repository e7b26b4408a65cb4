#pragma once

#include "TovuPlatform/base/Date.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

// When the process reaches each start-up milestone, measured from the moment the kernel started
// it. Each first arrival is kept in memory, marked as a signpost for the performance tools, and,
// when TOVU_LAUNCH_TRACE names a file, written there as JSON so that a launch can be measured from
// outside. Process-wide; any thread may mark.
namespace tovu::LaunchTrace {

enum class Milestone {
    appInit,
    modelReady,
    windowRequested,
    windowShown,
    noteRead,
    editorLoaded,
    editorDrawn,
    interactive,
    prefetchRead,
    didFinishLaunching,
    catalogLoaded,
    vaultListed,
};

inline constexpr std::array allMilestones{
    Milestone::appInit,      Milestone::modelReady,         Milestone::windowRequested, Milestone::windowShown,
    Milestone::noteRead,     Milestone::editorLoaded,       Milestone::editorDrawn,     Milestone::interactive,
    Milestone::prefetchRead, Milestone::didFinishLaunching, Milestone::catalogLoaded,   Milestone::vaultListed,
};

// The case name, "appInit".
std::string_view rawValue(Milestone milestone);

// Records the milestone; only the first call for each counts.
void mark(Milestone milestone);
bool hasReached(Milestone milestone);
// Milliseconds from process start to each milestone reached, by raw value.
std::map<std::string, double> marks();
Date processStart();

// Seconds as milliseconds with one decimal, rounded half away from zero (12.34567 s: 12345.7).
double roundedMilliseconds(double seconds);

}  // namespace tovu::LaunchTrace
