#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/Transcription/OnDeviceSpeechTranscriber.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"
#include "TovuShareCapture/Filing/SharedCaptureFiling.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovu {

class VaultSession;
class VaultStore;

// The share program as the host of its own captures: no notes application runs here to take
// them, so the program files them into the vault itself, after Save and, for leftovers of
// earlier runs, at start. A capture's voice note is then handed to the vault's recording store
// as a recording of the filed note, transcribed, and its text appended to the note. The
// capture's folder goes only once all of that is done: until then it is what a later start
// resumes from, so no step is lost and none is done twice (the recording carries the
// capture's id, so a later start finds it again).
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
    // Whether a capture was made for this vault: it names none, this vault's identity, or the
    // identity of this vault's path that stands in while the vault has no stored one.
    bool isForThisVault(const SharedCapture& capture) const;

    // The destination list on the board, made again from the vault.
    SharedCaptureDestinations refreshBoard(const SharedCaptureDestinationBoard& board) const;
    static SharedCaptureDestinations destinationsOf(const std::filesystem::path& vault, const platform::Uuid& vaultID);

    struct Outcome {
        enum class Kind { filed, empty, keptInInbox, missing };
        Kind kind = Kind::missing;
        std::optional<SharedCaptureFiling::Filed> filed;
        // The voice note's recording as the hand-over left it: completed with its transcript,
        // or failed with the reason transcription gave up (the audio stays in the recording).
        std::optional<VoiceMemoSession> recording;
        // For keptInInbox: why the voice note could not be handed over.
        std::optional<std::string> problem;
    };
    // Files one capture under the inbox's filing lock, hands its voice note over and discards
    // it. When the hand-over cannot happen the capture stays in the inbox (keptInInbox) for a
    // later start. Throws what filing throws.
    Outcome file(const platform::Uuid& id);
    // Clears what filings and windows cut short left (in the inbox and the vault's attachments),
    // files every ready leftover of this vault that no live window holds, and finishes the
    // hand-over of those filed before; failures are logged and the capture stays. Returns how
    // many were filed.
    std::size_t fileLeftovers();

    // The transcriber for voice notes; the device's speech model unless set.
    void setTranscriber(OnDeviceSpeechTranscriber transcriber) { transcriber_ = std::move(transcriber); }

private:
    Outcome fileLocked(StagedCapture staged);
    // Adopts (or finds again) the capture's recording, transcribes it and appends its text;
    // none when the capture has no voice note. Throws when the store cannot take it.
    std::optional<VoiceMemoSession> handOverVoiceNote(const StagedCapture& staged, const std::string& notePath,
                                                      bool filedBefore);
    VoiceMemoSession transcribe(VaultStore& store, const VoiceMemoSession& recording);
    std::shared_ptr<VaultSession> session();

    SharedCaptureInbox inbox_;
    std::filesystem::path vault_;
    platform::Uuid vaultID_;
    platform::Uuid pathID_;
    std::shared_ptr<VaultSession> session_;
    OnDeviceSpeechTranscriber transcriber_;
};

}  // namespace tovu
