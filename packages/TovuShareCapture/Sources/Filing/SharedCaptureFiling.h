#pragma once

#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

class NoteStore;
class VaultSession;

// Files one staged capture into a vault: its files are copied into the attachments folder, the
// note text is composed and added to the chosen note or written as a new note. Progress goes
// back into the capture file at once, so a filing that stops part-way resumes without copying a
// file or writing a note twice. Nothing read from the capture file is trusted: names and paths
// that could lead out of the inbox or the vault are refused. Runs on the caller's thread.
class SharedCaptureFiling {
public:
    struct Filed {
        SharedCapture capture;
        std::string notePath;
        std::optional<std::string> noteText;  // none when the capture had been filed before
        friend bool operator==(const Filed&, const Filed&) = default;
    };

    // The vault's note store for filing when the caller has none of its own.
    static std::shared_ptr<NoteStore> noteStore(const std::filesystem::path& rootURL);

    // Files with the given note store, or a store of its own for the vault when none is given.
    SharedCaptureFiling(SharedCaptureInbox inbox, std::filesystem::path rootURL, std::shared_ptr<NoteStore> notes = nullptr);
    // Files with the note store of an open vault session, which it keeps alive meanwhile.
    SharedCaptureFiling(SharedCaptureInbox inbox, const std::shared_ptr<VaultSession>& session);
    virtual ~SharedCaptureFiling() = default;

    // None when the capture is empty and has no voice note. Throws the first failure of copying,
    // of rewriting the capture file, or of the note store.
    std::optional<Filed> file(const StagedCapture& staged, bool hasAudio);

    // Whether a path from a capture names something inside the vault: not empty, not absolute, no
    // "..", hidden component or NUL.
    static bool isInsideVault(std::string_view path);

protected:
    // Copies one staged file into the vault's attachments; returns its vault-relative path.
    virtual std::string copyIntoVault(const std::filesystem::path& source, const std::string& preferredName);

private:
    std::vector<std::string> store(SharedCapture& capture, const StagedCapture& staged);
    std::pair<std::string, std::string> write(const SharedCapture& capture, const std::vector<std::string>& embeds);
    std::pair<std::string, std::string> createNote(const SharedCapture& capture, const std::string& body, std::string_view folder);

    SharedCaptureInbox inbox_;
    std::filesystem::path rootURL_;
    std::shared_ptr<NoteStore> notes_;
};

}  // namespace tovu
