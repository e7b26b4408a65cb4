#include "TovuPlatform/log/Signposter.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovu::platform {

Signposter::Signposter(std::string subsystem, std::string category, const std::filesystem::path& marker)
    : prefix_(std::move(subsystem) + " " + std::move(category) + " "),
      // Never created: without a trace buffer there is nobody to tell.
      marker_(::open(marker.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}

Signposter::~Signposter() {
    if (marker_ >= 0) {
        ::close(marker_);
    }
}

void Signposter::emitEvent(std::string_view name, std::string_view message) const {
    if (marker_ < 0) {
        return;
    }
    // One write per event, so that events from several threads never interleave.
    std::string line = prefix_;
    line.append(name).append(": ").append(message).append("\n");
    // A lost event only costs the trace one mark.
    [[maybe_unused]] const auto written = ::write(marker_, line.data(), line.size());
}

}  // namespace tovu::platform
