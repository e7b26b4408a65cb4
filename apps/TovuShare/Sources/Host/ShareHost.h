#pragma once

#include "TovuShareCapture/Capture/SharedCaptureInbox.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"
#include "TovuShareCapture/Filing/SharedCaptureFiling.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovu {

class VaultSession;

// The share program as the host of its own captures: no notes application runs here to take
// them, so the program files them into the vault itself, after Save and, for leftovers of
// earlier runs, at start.
class ShareHost {
public:
    static constexpr std::string_view appGroupIdentifier = "Q3XK7PZ2MV.app.tovu";
    static constexpr std::string_view filingLockName = ".filing";

    // Sets the program's bundle information: its application group, so the model finds its inbox,
    // board and choices, and its version, which crash payloads and reports carry.
    static void registerAppGroup();

    // The vault to file into: the given folder (remembered as the active one), else the
    // remembered active vault, else ~/Documents/Tovu. Throws ShareRequestError when it is missing.
    static std::filesystem::path chooseVault(const std::optional<std::filesystem::path>& given);

    ShareHost(SharedCaptureInbox inbox, std::filesystem::path vault);

    const SharedCaptureInbox& inbox() const { return inbox_; }
    const std::filesystem::path& vault() const { return vault_; }
    const platform::Uuid& vaultID() const { return vaultID_; }

    // The destination list on the board, rebuilt from the vault when it is missing or names
    // another vault.
    SharedCaptureDestinations refreshBoard(const SharedCaptureDestinationBoard& board) const;
    static SharedCaptureDestinations destinationsOf(const std::filesystem::path& vault, const platform::Uuid& vaultID);

    struct Outcome {
        enum class Kind { filed, empty, keptInInbox, missing };
        Kind kind = Kind::missing;
        std::optional<SharedCaptureFiling::Filed> filed;
    };
    // Files one capture under the inbox's filing lock and discards it, unless it holds a voice
    // note (which waits in the inbox for the recording store). Throws what filing throws.
    Outcome file(const platform::Uuid& id);
    // Files every ready leftover of this vault that no live window holds; failures are logged
    // and the capture stays. Returns how many were filed.
    std::size_t fileLeftovers();

private:
    Outcome fileLocked(const StagedCapture& staged);
    std::shared_ptr<VaultSession> session();

    SharedCaptureInbox inbox_;
    std::filesystem::path vault_;
    platform::Uuid vaultID_;
    std::shared_ptr<VaultSession> session_;
};

}  // namespace tovu
