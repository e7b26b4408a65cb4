/*
 * Holds one process-wide set of service hosts behind a mutex. `current` fills it from the standard
 * defaults on first use, and `replace` swaps in a new immutable object, so earlier callers keep
 * the one they hold.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"

#include "TovuPlatform/defaults/UserDefaults.h"

#include <mutex>
#include <utility>

namespace tovu {
namespace {

// Never destroyed: link and map parsing still running on the shared pool when the process exits
// reads them.
struct InstalledHosts {
    // Guards the pointer below, not the hosts it points to, which are const and can be read
    // without the lock.
    std::mutex lock;
    std::shared_ptr<const MarkdownServiceHosts> hosts;
};

InstalledHosts& installedHosts() {
    static InstalledHosts& instance = *new InstalledHosts;
    return instance;
}

// Leaves `host` untouched unless a non-empty string is stored, so the built-in name stays as the
// fallback.
void readSetting(const platform::UserDefaults& defaults, const char* key, std::string& host) {
    const auto value = defaults.object(key);
    if (!value || !value->is_string()) return;
    auto text = value->get<std::string>();
    if (text.empty()) return;
    // Lowers ASCII letters only; other bytes pass through unchanged.
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    host = std::move(text);
}

}  // namespace

MarkdownServiceHosts MarkdownServiceHosts::reading(const platform::UserDefaults& defaults) {
    MarkdownServiceHosts hosts;
    readSetting(defaults, "appleMapsWebHost", hosts.appleMapsWebHost);
    readSetting(defaults, "appleMapsShortHost", hosts.appleMapsShortHost);
    readSetting(defaults, "googleMapsShortHost", hosts.googleMapsShortHost);
    readSetting(defaults, "googleShortHost", hosts.googleShortHost);
    readSetting(defaults, "googleWebHost", hosts.googleWebHost);
    readSetting(defaults, "googleConsentHostPrefix", hosts.googleConsentHostPrefix);
    return hosts;
}

std::shared_ptr<const MarkdownServiceHosts> MarkdownServiceHosts::current() {
    auto& state = installedHosts();
    const std::lock_guard guard(state.lock);
    if (!state.hosts) {
        state.hosts = std::make_shared<const MarkdownServiceHosts>(reading(platform::UserDefaults::standard()));
    }
    return state.hosts;
}

std::shared_ptr<const MarkdownServiceHosts> MarkdownServiceHosts::replace(MarkdownServiceHosts hosts) {
    // Must run before the lock is taken: `current` locks the same non-recursive mutex. It also
    // loads the hosts on first use, so the returned pointer is not null.
    auto earlier = current();
    auto& state = installedHosts();
    const std::lock_guard guard(state.lock);
    state.hosts = std::make_shared<const MarkdownServiceHosts>(std::move(hosts));
    return earlier;
}

}  // namespace tovu
