#pragma once

#include "TovuCore/Diagnostics/DiagnosticPayload.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tovu {

// The one receiver of the process's crash and hang payloads. Starting it installs the crash
// signal handler and the main-queue hang watchdog, which leave payloads in the pending folder,
// and delivers the payloads that earlier runs left there. Every payload with a crash or a hang is
// stored once with a short summary (DiagnosticsStore); a newly stored one is offered to the crash
// reports, which keep it only when it holds a crash.
class CrashDiagnostics {
public:
    // Only the first call in a process does anything. The program sets its bundle information
    // before, so that payloads carry its version. Under a test runner no watchdog is started,
    // as nothing drives the main queue there.
    static void start();

    // Where payloads wait for the next start: "Pending" in the diagnostics folder in force.
    static std::filesystem::path pendingDirectory();

    // Processes payloads in order.
    static void didReceive(const std::vector<DiagnosticPayload>& payloads);

    // The time line "<begin> to <end>", then one line per crash and per hang.
    static std::string summary(const DiagnosticPayload& payload);

    // Reads, hands back and deletes the payloads waiting in the pending folder, oldest name first.
    static std::vector<DiagnosticPayload> takePastPayloads();
};

}  // namespace tovu
