#pragma once

#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuPlatform/fs/BeneathRoot.h"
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
        // When the note changed while the capture was added to it: the vault-relative path of the
        // copy that keeps the version it replaced.
        std::optional<std::string> conflictCopy;
        friend bool operator==(const Filed&, const Filed&) = default;
    };

    // Files through the note store of an open vault session (its history and index see the
    // note), which it keeps alive meanwhile.
    SharedCaptureFiling(SharedCaptureInbox inbox, const std::shared_ptr<VaultSession>& session);
    virtual ~SharedCaptureFiling() = default;

    // None when the capture is empty and has no voice note. Throws the first failure of copying,
    // of rewriting the capture file, or of the note store. The capture is taken, and becomes the
    // result's: a caller that moves it in keeps a long shared text in memory once, not twice. A
    // shared text read from its own file of the capture folder is let go once the note's text
    // is made, so the result's capture is without it (the note and that file hold it).
    std::optional<Filed> file(StagedCapture staged, bool hasAudio);

    // Whether a path from a capture names something inside the vault: not empty, not absolute, no
    // "..", hidden component or NUL.
    static bool isInsideVault(std::string_view path);

    // The file in a capture's folder that notes the name a copy is taking, until the capture
    // file records it: a filing cut short between the two finds its copy again by it.
    static constexpr std::string_view copyNoteFileName = ".filing-copy";
    // Likewise for the note: which note (or, for a new one, which folder and name) is about to
    // receive which text, so that a filing cut short after the note was written and before the
    // capture file recorded it does not add the capture to the note a second time.
    static constexpr std::string_view noteNoteFileName = ".filing-note";

protected:
    // Copies one staged file into the vault's attachments; returns its vault-relative path.
    virtual std::string copyIntoVault(const std::filesystem::path& source, const std::string& preferredName,
                                      const AttachmentStore::BeforeNaming& beforeNaming);

private:
    std::vector<std::string> store(SharedCapture& capture, const StagedCapture& staged);
    std::pair<std::string, std::string> write(const SharedCapture& capture, std::string body,
                                              std::optional<std::string>& conflictCopy);
    std::pair<std::string, std::string> createNote(const SharedCapture& capture, std::string body,
                                                   std::string_view folder);
    // The note that an earlier filing of this capture wrote before it was cut short, if it still
    // holds what that filing wrote.
    std::optional<std::string> noteWrittenBefore() const;
    // `notePath` of an existing note, or the folder and title of a new one.
    void noteNextWrite(std::string_view notePath, std::string_view folder, std::string_view title,
                       std::string_view text) const;

    SharedCaptureInbox inbox_;
    // The vault's folder, held from the start: every note of a capture is looked for beneath it.
    platform::BeneathRoot root_;
    // The capture folder's note of the write in progress, while file() runs.
    std::filesystem::path noteNote_;
    std::filesystem::path rootURL_;
    std::shared_ptr<NoteStore> notes_;
};

}  // namespace tovu
