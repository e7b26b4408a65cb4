#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace tovu {

class VaultSession;

// Names one per-vault service of a feature above the session (the agent's journal and
// composition, the outside agents' tools, the share records) and says how to make it. The
// feature defines its key once, as an `inline const` object in its own header; the key's address
// is its identity, so the session header names no feature.
//
// A session makes a keyed service on its first request (VaultSession::service) and keeps it until
// it closes; closing goes in reverse order of making and in two phases: first every service's
// `release` runs (it drops what it holds of other services and of the session, and stops its
// work), then the session lets go of every service, the last made first. A service still held by
// a caller after that lives on with its holder, but holds nothing of the closed session.
//
// - `make` runs outside the session's lock and may ask the session for other services, which are
//   then made before it and closed after it. It must not keep a strong reference to the session.
//   What it throws reaches the caller of VaultSession::service, and nothing is kept.
// - Two threads asking at once for a service not made yet may both run `make`; one result is
//   kept and handed to both, the other is released and dropped.
template <class Service>
struct VaultServiceKey {
    std::string_view name;
    std::function<std::shared_ptr<Service>(VaultSession&)> make;
    // The first phase of closing; none when the service holds nothing of other services.
    std::function<void(Service&)> release = {};
};

}  // namespace tovu
