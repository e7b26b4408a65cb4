#pragma once

#include <filesystem>
#include <string>

namespace tovu {

// Turns a fatal signal (SEGV, BUS, ILL, FPE, ABRT) into a crash payload in the pending folder,
// then lets the signal end the process as it would have. The handler runs on an alternate stack
// (so a stack overflow is caught too) and only makes async-signal-safe calls: everything it needs
// besides the stack trace and the clock is worked out at installation.
namespace CrashSignalHandler {

struct Configuration {
    std::filesystem::path pendingDirectory;  // created (0700) at installation
    std::string appVersion;
};

// Installs the handler once per process; later calls do nothing and answer false. The
// alternate stack belongs to the calling thread; other threads get the handler without it.
bool install(const Configuration& configuration);

}  // namespace CrashSignalHandler

}  // namespace tovu
