/*
 * Picks the default diagnostics folder afresh on each call, keeping test runs apart from the logs
 * under the home folder.
 */
#include "TovuCore/Diagnostics/DiagnosticsPaths.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/paths/StandardPaths.h"

namespace tovu::DiagnosticsPaths {

std::filesystem::path directory() {
    if (TovuNetwork::isRunningTests()) {
        return platform::temporaryDirectory() / "Tovu-Test-Diagnostics";
    }
    return platform::homeDirectory() / "Library" / "Logs" / "Tovu";
}

}  // namespace tovu::DiagnosticsPaths
