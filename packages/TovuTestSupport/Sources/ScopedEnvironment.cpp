/*
 * Records each variable's old value before changing it and replays the records on destruction.
 */
#include "TovuTestSupport/ScopedEnvironment.h"

#include <cstdlib>

namespace tovu::testing {
namespace {

void set(const std::string& name, const std::optional<std::string>& value) {
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& variables) {
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name.c_str());
        // Copied at once, as the next setenv may invalidate getenv's pointer.
        previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        set(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so a name listed twice ends with its earliest value.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) set(it->first, it->second);
}

}  // namespace tovu::testing
