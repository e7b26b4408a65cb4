#include "TovuShareCapture/Filing/SharedCaptureFiling.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"

#include <nlohmann/json.hpp>

#include <cerrno>

namespace tovu {
namespace {

using platform::publicValue;

// The regular file at a vault-relative path, placed beneath the root without following links;
// none when nothing (or a link) is there. A failure to look is passed on: a note that could not be
// looked at is not taken for gone.
std::optional<std::filesystem::path> regularFileInVault(const platform::BeneathRoot& root, std::string_view path) {
    try {
        const platform::BeneathRoot::Place place = root.place(path);
        if (place.info().kind != platform::ItemKind::regularFile) return std::nullopt;
        return place.path();
    } catch (const platform::FileError& error) {
        if (error.code() != platform::FileErrorCode::noSuchFile &&
            error.code() != platform::FileErrorCode::symbolicLink) {
            throw;
        }
        return std::nullopt;
    }
}

// What a filing noted of the copy it was naming: the staged file and the naming.
struct CopyNote {
    std::string stagedName;
    AttachmentStore::Naming naming;
};

std::optional<CopyNote> readCopyNote(const std::filesystem::path& file) {
    const auto json = readSharedJsonFile(file);
    if (!json || !json->is_object()) return std::nullopt;
    try {
        return CopyNote{json->at("stagedName").get<std::string>(),
                        {json->at("vaultPath").get<std::string>(), json->at("device").get<dev_t>(),
                         json->at("inode").get<ino_t>()}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string separator(std::string_view text) {
    if (text.empty() || text.ends_with("\n\n")) return "";
    if (text.ends_with('\n')) return "\n";
    return "\n\n";
}

}  // namespace

SharedCaptureFiling::SharedCaptureFiling(SharedCaptureInbox inbox, const std::shared_ptr<VaultSession>& session)
    : inbox_(std::move(inbox)), root_(session->rootURL()), rootURL_(session->rootURL()), notes_(session->notes()) {}

bool SharedCaptureFiling::isInsideVault(std::string_view path) {
    if (path.empty() || path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (component == "..") return false;
        // Hidden folders and files hold the vault's own state, never a capture.
        if (component.starts_with('.') && component != ".") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

std::optional<SharedCaptureFiling::Filed> SharedCaptureFiling::file(StagedCapture staged, bool hasAudio) {
    SharedCapture capture = std::move(staged.capture);
    if (capture.isEmpty() && !hasAudio) return std::nullopt;
    noteNote_ = staged.directoryURL / noteNoteFileName;
    const auto embeds = store(capture, staged);
    if (capture.notePath && isInsideVault(*capture.notePath) && regularFileInVault(root_, *capture.notePath)) {
        std::string notePath = *capture.notePath;
        return Filed{std::move(capture), std::move(notePath), std::nullopt, std::nullopt};
    }
    bool letGoOfSharedText = false;
    const auto recorded = [&](const std::string& path) {
        capture.notePath = path;
        capture.state = SharedCapture::State::ready;
        if (letGoOfSharedText) {
            inbox_.writeNamingSharedTextFile(capture);
        } else {
            inbox_.write(capture);
        }
        std::error_code ignored;
        std::filesystem::remove(noteNote_, ignored);
    };
    if (const auto written = noteWrittenBefore()) {
        recorded(*written);
        return Filed{std::move(capture), *written, std::nullopt, std::nullopt};
    }
    std::string body = capture.noteBody(embeds);
    // The body holds the shared text now. A long one is also in its own file of the capture
    // folder, which the capture file goes on naming, so it is let go before the note is written
    // and indexed: a shared book is then held as the note's text alone.
    if (staged.sharedTextInItsFile && capture.sharedText) {
        capture.sharedText.reset();
        letGoOfSharedText = true;
    }
    std::optional<std::string> conflictCopy;
    auto [path, text] = write(capture, std::move(body), conflictCopy);
    recorded(path);
    return Filed{std::move(capture), std::move(path), std::move(text), std::move(conflictCopy)};
}

void SharedCaptureFiling::noteNextWrite(std::string_view notePath, std::string_view folder, std::string_view title,
                                        std::string_view text) const {
    const nlohmann::json note = {{"notePath", notePath},
                                 {"folder", folder},
                                 {"name", title.empty() ? "" : NoteFileName::sanitize(title)},
                                 {"sha256", platform::sha256Hex(text)}};
    platform::writeFileAtomically(noteNote_, note.dump(), 0600);
}

std::optional<std::string> SharedCaptureFiling::noteWrittenBefore() const {
    const auto json = readSharedJsonFile(noteNote_);
    if (!json || !json->is_object()) return std::nullopt;
    std::string notePath, folder, base, digest;
    try {
        notePath = json->at("notePath").get<std::string>();
        folder = json->at("folder").get<std::string>();
        base = json->at("name").get<std::string>();
        digest = json->at("sha256").get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto holdsTheText = [&](const std::string& path) {
        if (!isInsideVault(path)) return false;
        try {
            const auto url = regularFileInVault(root_, path);
            return url && platform::sha256Hex(notes_->read(notes_->noteAt(*url))) == digest;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!notePath.empty()) return holdsTheText(notePath) ? std::optional(notePath) : std::nullopt;
    // A new note: its name was chosen as it was made, so the folder's notes are looked through.
    if (!folder.empty() && !isInsideVault(folder)) return std::nullopt;
    std::error_code error;
    for (std::filesystem::directory_iterator it(rootURL_ / folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::string path = folder;
        if (!path.empty()) path += '/';
        path += name;
        if (!base.empty() && name.starts_with(base) && name.ends_with(".md") && holdsTheText(path)) return path;
    }
    return std::nullopt;
}

std::string SharedCaptureFiling::copyIntoVault(const std::filesystem::path& source, const std::string& preferredName,
                                               const AttachmentStore::BeforeNaming& beforeNaming) {
    return AttachmentStore(rootURL_, notes_->layout()).copy(source, preferredName, beforeNaming);
}

std::vector<std::string> SharedCaptureFiling::store(SharedCapture& capture, const StagedCapture& staged) {
    if (capture.files.empty()) return {};
    const std::filesystem::path notePath = staged.directoryURL / copyNoteFileName;
    const AttachmentStore attachments(rootURL_, notes_->layout());
    // A copy named by an earlier filing that stopped before the capture file recorded it is
    // that file's copy: it is taken as it is, not made again beside it.
    const auto noted = readCopyNote(notePath);
    for (auto& file : capture.files) {
        if (file.vaultPath) continue;
        if (noted && noted->stagedName == file.stagedName && isInsideVault(noted->naming.relativePath) &&
            attachments.holds(noted->naming)) {
            file.vaultPath = noted->naming.relativePath;
            inbox_.write(capture);
            continue;
        }
        const auto url = staged.url(file);
        if (!url) {
            TovuLog::capture().error("A shared file is missing from its capture: {}", publicValue(file.stagedName));
            continue;
        }
        file.vaultPath = copyIntoVault(*url, file.preferredName, [&](const AttachmentStore::Naming& naming) {
            const nlohmann::json note = {{"stagedName", file.stagedName},
                                         {"vaultPath", naming.relativePath},
                                         {"device", naming.device},
                                         {"inode", naming.inode}};
            platform::writeFileAtomically(notePath, note.dump(), 0600);
        });
        inbox_.write(capture);
    }
    std::error_code ignored;
    std::filesystem::remove(notePath, ignored);
    std::vector<std::string> embeds;
    for (const auto& file : capture.files) {
        if (file.vaultPath) embeds.push_back(MarkdownAttachment::markdown(*file.vaultPath));
    }
    return embeds;
}

std::pair<std::string, std::string> SharedCaptureFiling::write(const SharedCapture& capture, std::string body,
                                                               std::optional<std::string>& conflictCopy) {
    const auto& destination = capture.destination;
    if (destination.kind() == SharedCaptureDestination::Kind::newNote) {
        return createNote(capture, std::move(body), isInsideVault(destination.payload()) ? destination.payload() : "");
    }
    const std::string& path = destination.payload();
    if (!isInsideVault(path)) return createNote(capture, std::move(body), "");
    if (const auto url = regularFileInVault(root_, path)) {
        try {
            const auto note = notes_->noteAt(*url);
            // Read through the store, which opens what it checks: a folder of the path swapped for
            // a link since the check above would otherwise bring a file from outside into the note.
            const std::string current = notes_->read(note);
            std::string text = current + separator(current) + body;
            noteNextWrite(note.relativePath, "", "", text);
            // Guarded by the text just read: an edit saved in between goes into a conflict copy
            // beside the note instead of being written over.
            // Both outcomes hold the capture in the note; a failure is thrown. An edit saved in
            // between is kept in its conflict copy, which the log and the result name.
            const WriteOutcome outcome = notes_->write(text, note, current, std::nullopt);
            if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange) {
                TovuLog::capture().error("A shared capture's note changed while it was filed; the other text is in {}",
                                         publicValue(outcome.conflictCopy));
                conflictCopy = outcome.conflictCopy;
            }
            return {note.relativePath, std::move(text)};
        } catch (const NoteError&) {
        } catch (const platform::FileError& error) {
            // A note that cannot be read as text is never written over; one that is now reached
            // through a link is gone from the vault.
            const bool notText = error.code() == platform::FileErrorCode::unreadable && error.errorNumber() == EILSEQ;
            if (!notText && error.code() != platform::FileErrorCode::symbolicLink) throw;
        }
    }
    TovuLog::capture().error("A shared capture's note is gone; it becomes a new note instead: {}", publicValue(path));
    return createNote(capture, std::move(body), "");
}

std::pair<std::string, std::string> SharedCaptureFiling::createNote(const SharedCapture& capture, std::string body,
                                                                    std::string_view folder) {
    const auto title = capture.noteTitle();
    if (!folder.empty()) {
        try {
            noteNextWrite("", folder, title, body);
            const auto note = notes_->create(title, body, folder);
            return {note.relativePath, std::move(body)};
        } catch (const NoteError& error) {
            if (error.code() != NoteErrorCode::notANote && error.code() != NoteErrorCode::invalidFolderName) throw;
            TovuLog::capture().error("A shared capture's folder cannot hold notes; it goes to the vault root: {}",
                                     publicValue(std::string(folder)));
        } catch (const platform::FileError& error) {
            if (error.code() != platform::FileErrorCode::symbolicLink &&
                error.code() != platform::FileErrorCode::invalidPath) {
                throw;
            }
            TovuLog::capture().error("A shared capture's folder leads out of the vault; it goes to the vault root: {}",
                                     publicValue(std::string(folder)));
        }
    }
    noteNextWrite("", "", title, body);
    const auto note = notes_->create(title, body, "");
    return {note.relativePath, std::move(body)};
}

}  // namespace tovu
