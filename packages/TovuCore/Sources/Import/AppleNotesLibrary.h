#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu {

// What the import needs of a Notes library folder copied from a Mac: every live note with its
// title, snippet, dates and folder path, which note each attachment belongs to, and each scanned
// document's pages (image file and crop quadrilateral). No Notes application runs here, so the
// container is any folder the caller names.
//
// Contract:
// - The library is never written: "NoteStore.sqlite" with its "-wal" and "-shm" files is copied
//   into a fresh private folder ("apple-notes-<UUID>", 0700, files 0600, made with a mkdir that
//   fails on an existing name) in the temporary directory, the copy is read read-only in one pass,
//   and the folder is removed on every way out of the constructor.
// - The library's files are opened without blocking and must be regular files: a named pipe or a
//   device in their place (a library may come from an unpacked archive) fails at once with
//   "Could not open the Notes library"; each copy takes no more than the size measured when its
//   file was opened. A page image that is not a regular file is no page.
// - Failures: Failure (`notPermitted` when the files may not be read, `unreadable` with the
//   sentence to show otherwise) or the file error of making the working folder or a copy.
// - Immutable once made; lookups may run on any thread. Title keys are computed once per note,
//   on the first lookup, so bulk matching stays linear.
class AppleNotesLibrary {
public:
    struct Note {
        std::int64_t key = 0;
        std::string title;
        std::string snippet;
        std::optional<Date> created;
        std::optional<Date> modified;
        std::vector<std::string> folderPath;

        friend bool operator==(const Note&, const Note&) = default;
    };

    struct ScanPage {
        std::filesystem::path imageURL;
        // Top-left, top-right, bottom-left, bottom-right, as fractions of the image's size with
        // the origin at the bottom left and y going up.
        std::vector<std::pair<double, double>> quad;

        friend bool operator==(const ScanPage&, const ScanPage&) = default;
    };

    enum class FailureCode { unreadable, notPermitted };
    class Failure : public CodedError<FailureCode> {
    public:
        using CodedError::CodedError;
        static Failure unreadable(const std::string& sentence) { return Failure(FailureCode::unreadable, sentence); }
        static Failure notPermitted();
    };

    // "$HOME/Library/Group Containers/group.com.apple.notes".
    static std::filesystem::path containerURL();

    explicit AppleNotesLibrary(const std::filesystem::path& containerURL);
    ~AppleNotesLibrary();

    const std::vector<Note>& notes() const { return notes_; }

    std::optional<Note> note(std::string_view exportedTitle, std::string_view text,
                             const std::vector<std::string>& attachmentIdentifiers) const;
    std::vector<Note> notes(std::string_view titled) const;
    std::vector<ScanPage> scanPages(std::string_view forAttachment) const;

    // The page's image cut to its quadrilateral and straightened, as JPEG; throws Failure
    // (unreadable, with the image's file name).
    static std::string renderPage(const ScanPage& page);

private:
    const std::unordered_multimap<std::string, std::size_t>& notesByTitleKey() const;

    std::vector<Note> notes_;
    std::unordered_map<std::int64_t, std::size_t> notesByKey_;  // index into notes_
    std::map<std::string, std::int64_t> noteKeyByAttachment_;
    std::map<std::string, std::vector<ScanPage>> scanPagesByAttachment_;

    mutable std::once_flag titleKeysMade_;
    mutable std::unordered_multimap<std::string, std::size_t> notesByTitleKey_;
};

}  // namespace tovu
