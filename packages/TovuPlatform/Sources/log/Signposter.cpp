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
    std::string line = prefix_;
    line.append(name).append(": ").append(message).append("\n");
    write(std::move(line));
}

std::uint64_t Signposter::makeSignpostID() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Signposter::beginInterval(std::string_view name, std::uint64_t id, std::string_view message) const {
    if (marker_ < 0) {
        return;
    }
    std::string line = prefix_;
    line.append(name).append(" begin ").append(std::to_string(id)).append(": ").append(message).append("\n");
    write(std::move(line));
}

void Signposter::endInterval(std::string_view name, std::uint64_t id, std::string_view message) const {
    if (marker_ < 0) {
        return;
    }
    std::string line = prefix_;
    line.append(name).append(" end ").append(std::to_string(id)).append(": ").append(message).append("\n");
    write(std::move(line));
}

void Signposter::write(std::string line) const {
    // One write per line, so that lines from several threads never interleave; a lost line only
    // costs the trace one mark.
    [[maybe_unused]] const auto written = ::write(marker_, line.data(), line.size());
}

}  // namespace tovu::platform
