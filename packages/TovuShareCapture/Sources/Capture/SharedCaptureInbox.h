#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuShareCapture/Capture/SharedCapture.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The held lock of one capture's ".open" file: while it lives the share window of that capture
// is open. Dropping the last reference closes the descriptor, which releases the lock; so does
// the end of the process.
class SharedCaptureLease {
public:
    explicit SharedCaptureLease(platform::FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    int descriptor() const { return descriptor_.get(); }

private:
    platform::FileDescriptor descriptor_;
};

// A capture as the inbox listing finds it.
struct StagedCapture {
    SharedCapture capture;
    std::filesystem::path directoryURL;
    std::optional<std::filesystem::path> audioURL;  // "context.aac" when it holds at least a byte
    // Whether the shared text was read from its own file beside the capture file, which then
    // holds it (SharedCapture::sharedTextFileName).
    bool sharedTextInItsFile = false;

    const platform::Uuid& id() const { return capture.id; }
    // "<capture folder>/files/<stagedName>" when a regular file (no symbolic link) is there and
    // the name is one plain file name; else none.
    std::optional<std::filesystem::path> url(const SharedCaptureFile& file) const;

    friend bool operator==(const StagedCapture&, const StagedCapture&) = default;
};

// The folder "ShareInbox" of the application-group container, where the share program stages
// each capture in a folder of its own and the notes application takes them. Folders are private
// to the user (0700), capture files and staged files too (0600). The values may be used from any
// thread; nothing here is shared state.
class SharedCaptureInbox {
public:
    static constexpr std::string_view savedNotification = "app.tovu.share.saved";
    static constexpr std::string_view filesFolderName = "files";
    static constexpr std::string_view lockFileName = ".open";
    static constexpr std::string_view folderName = "ShareInbox";

    // The application-group identifier the program set as "TovuAppGroup"; none without one.
    static std::optional<std::string> appGroup();
    // The application group's container, made when missing; none when it cannot be a folder.
    static std::optional<std::filesystem::path> groupContainer(std::string_view appGroup);

    // The inbox of an application group: none without a group, and none with an error logged
    // when its container is not available. Creates nothing of the inbox itself.
    static std::optional<SharedCaptureInbox> open(const std::optional<std::string>& appGroup);
    explicit SharedCaptureInbox(std::filesystem::path directoryURL) : directoryURL_(std::move(directoryURL)) {}

    const std::filesystem::path& directoryURL() const { return directoryURL_; }
    std::filesystem::path directory(const platform::Uuid& id) const;
    // "context.aac" of the capture; makes the capture's folder. Throws the folder's FileError.
    std::filesystem::path audioURL(const platform::Uuid& id) const;

    // Takes the capture's lock without waiting longer than a moment; none when another holds it
    // or the file cannot be made. A capture's folder that is not there yet takes its name with
    // the lock already held in it.
    std::shared_ptr<SharedCaptureLease> holdOpen(const platform::Uuid& id) const;
    // Replaces "capture.json" atomically, pretty-printed with sorted keys. Throws FileError, or
    // nlohmann's error for a duration JSON cannot hold.
    void write(const SharedCapture& capture) const;
    // The same for a capture whose long shared text is in its own file of the capture's folder,
    // for a caller that has let go of the text: the capture file names that file again, which is
    // left as it is (`capture.sharedText` is not looked at). Throws FileError when no regular
    // file is there.
    void writeNamingSharedTextFile(const SharedCapture& capture) const;
    // Copies a shared file into the capture's "files" folder under a clean name that is free
    // there ("Report.pdf", "Report 2.pdf", …) and returns that name. Throws FileError.
    std::string stage(const std::filesystem::path& source, std::string_view preferredName,
                      const platform::Uuid& id) const;

    // Every capture whose file reads, oldest first; never fails.
    std::vector<StagedCapture> staged() const;
    // The capture in its own folder, when its file reads and names it; reads no other capture.
    std::optional<StagedCapture> staged(const platform::Uuid& id) const;
    // Whether another descriptor holds the capture's lock right now.
    bool isHeldOpen(const StagedCapture& staged) const;
    // Saved, or left by a share window that is gone.
    bool isReadyToIngest(const StagedCapture& staged) const;
    // Removes the capture's folder (a folder that is a symbolic link only loses the link); a
    // failure is logged.
    void discard(const StagedCapture& staged) const;
    // Removes what filings and share windows cut short left: folders whose removal stopped half
    // way, and capture folders, and hidden ones still being made, without a capture file that no
    // window holds open (a folder that has no lock file either only once it has not changed for a
    // minute). Returns how many went.
    std::size_t sweep() const;

    friend bool operator==(const SharedCaptureInbox&, const SharedCaptureInbox&) = default;

private:
    static std::optional<StagedCapture> stagedIn(const std::filesystem::path& folder);

    std::filesystem::path directoryURL_;
};

}  // namespace tovu
