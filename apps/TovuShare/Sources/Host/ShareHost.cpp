#include "TovuShare/Host/ShareHost.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuShare/Host/ShareRequest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tovu {

namespace {

// Held while one process files: two windows saving at once, or a start sweeping leftovers while
// another files its own capture, never file one capture twice.
class FilingLock {
public:
    explicit FilingLock(const std::filesystem::path& inbox) {
        std::error_code ignored;
        std::filesystem::create_directories(inbox, ignored);
        descriptor_ =
            ::open((inbox / ShareHost::filingLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor_ < 0)
            throw std::system_error(errno, std::generic_category(), "The inbox's filing lock cannot be opened");
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(descriptor_);
                throw std::system_error(error, std::generic_category(), "The inbox's filing lock cannot be taken");
            }
        }
    }
    ~FilingLock() { ::close(descriptor_); }
    FilingLock(const FilingLock&) = delete;
    FilingLock& operator=(const FilingLock&) = delete;

private:
    int descriptor_ = -1;
};

// The name the recording's record gives the recogniser it was transcribed with.
constexpr std::string_view transcriptionEngine = "pocketsphinx";

std::string_view statusName(OnDeviceSpeechTranscriber::Status status) {
    switch (status) {
        case OnDeviceSpeechTranscriber::Status::preparing:
            return "preparing";
        case OnDeviceSpeechTranscriber::Status::downloading:
            return "downloading";
        case OnDeviceSpeechTranscriber::Status::transcribing:
            return "transcribing";
    }
    return "transcribing";
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

bool isHidden(const std::filesystem::path& path) {
    const auto name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

}  // namespace

void ShareHost::registerAppGroup() {
    platform::MainBundle::setInfo({{"TovuAppGroup", std::string(appGroupIdentifier)},
                                   {"CFBundleShortVersionString", TOVU_SHARE_VERSION},
                                   {"CFBundleVersion", TOVU_SHARE_VERSION}});
}

std::filesystem::path ShareHost::chooseVault(const std::optional<std::filesystem::path>& given) {
    auto& defaults = platform::UserDefaults::standard();
    std::error_code error;
    if (given) {
        auto path = std::filesystem::absolute(*given).lexically_normal();
        if (!std::filesystem::is_directory(path, error)) {
            throw ShareRequestError("The vault folder " + given->string() + " does not exist.");
        }
        auto known = defaults.array("vaultPaths").value_or(nlohmann::json::array());
        try {
            // Each change is a synced replacement of the file: a share to the vault of the last
            // one, the usual case, changes nothing and writes nothing.
            if (std::find(known.begin(), known.end(), nlohmann::json(path.string())) == known.end()) {
                known.push_back(path.string());
                defaults.set("vaultPaths", known);
            }
            if (defaults.string("vaultPath") != path.string()) defaults.set("vaultPath", path.string());
        } catch (const std::exception& failure) {
            // Remembering is a convenience for the next start; this one goes on with the folder given.
            TovuLog::capture().error("The active vault could not be remembered: {}",
                                     platform::publicValue(std::string(failure.what())));
        }
        return path;
    }
    if (const auto remembered = defaults.string("vaultPath");
        remembered && std::filesystem::is_directory(*remembered, error)) {
        return *remembered;
    }
    const char* home = std::getenv("HOME");
    const auto fallback = std::filesystem::path(home ? home : "/") / "Documents" / "Tovu";
    if (!std::filesystem::is_directory(fallback, error)) {
        throw ShareRequestError("No vault was given and " + fallback.string() + " does not exist; pass --vault DIR.");
    }
    return fallback;
}

ShareHost::ShareHost(SharedCaptureInbox inbox, std::filesystem::path vault)
    : inbox_(std::move(inbox)),
      vault_(std::move(vault)),
      vaultID_(VaultIdentity::ofVault(vault_)),
      pathID_(VaultIdentity::ofPath(platform::standardizedPath(vault_).string())) {}

bool ShareHost::isForThisVault(const SharedCapture& capture) const {
    // A vault that could not keep an identity yet (read-only, say) stood in with the identity of
    // its path; its captures of that time are still its own once it has a stored one.
    return !capture.vaultID || *capture.vaultID == vaultID_ || *capture.vaultID == pathID_;
}

SharedCaptureDestinations ShareHost::destinationsOf(const std::filesystem::path& vault, const platform::Uuid& vaultID) {
    std::vector<std::string> folders;
    std::vector<std::pair<std::filesystem::file_time_type, SharedCaptureDestinations::Note>> notes;
    std::error_code error;
    auto walk = std::filesystem::recursive_directory_iterator(vault, std::filesystem::directory_options::none, error);
    for (auto end = std::filesystem::recursive_directory_iterator(); !error && walk != end; walk.increment(error)) {
        const auto& entry = *walk;
        if (isHidden(entry.path())) {
            if (entry.is_directory(error)) walk.disable_recursion_pending();
            continue;
        }
        const auto relative = entry.path().lexically_relative(vault).generic_string();
        if (entry.is_symlink(error)) {
            walk.disable_recursion_pending();
            continue;
        }
        if (entry.is_directory(error)) {
            folders.push_back(relative);
        } else if (entry.is_regular_file(error) && entry.path().extension() == ".md") {
            notes.push_back({entry.last_write_time(error), {relative, entry.path().stem().string()}});
        }
    }
    std::sort(folders.begin(), folders.end());
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SharedCaptureDestinations::Note> all;
    for (auto& note : notes) all.push_back(std::move(note.second));
    std::vector<SharedCaptureDestinations::Note> recent(
        all.begin(), all.begin() + std::min(all.size(), SharedCaptureDestinations::noteLimit));
    return SharedCaptureDestinations(vault.filename().string(), vaultID, std::move(folders), std::move(recent),
                                     std::move(all), Date::now());
}

SharedCaptureDestinations ShareHost::refreshBoard(const SharedCaptureDestinationBoard& board) const {
    // No notes application keeps the board current here: it is made from the vault at every
    // start, so folders and notes made since the last share are offered.
    auto rebuilt = destinationsOf(vault_, vaultID_);
    board.write(rebuilt);
    return rebuilt;
}

std::shared_ptr<VaultSession> ShareHost::session() {
    if (!session_) session_ = VaultSession::open(vault_);
    return session_;
}

ShareHost::Outcome ShareHost::fileLocked(StagedCapture staged) {
    const bool hasAudio = staged.audioURL.has_value();
    // A capture filed by an earlier run that stopped before its folder went: its recording may
    // be in the store already, waiting to be transcribed or appended.
    const bool filedBefore = staged.capture.notePath.has_value();
    SharedCaptureFiling filing(inbox_, session());
    // The filing takes the capture with its shared text; what the voice note and the discard
    // need of it afterwards is kept without the text, so a shared book is held once.
    std::optional<std::string> sharedText = std::exchange(staged.capture.sharedText, std::nullopt);
    StagedCapture kept = staged;
    staged.capture.sharedText = std::move(sharedText);
    auto filed = filing.file(std::move(staged), hasAudio);
    if (!filed) {
        inbox_.discard(kept);
        return {Outcome::Kind::empty, std::nullopt, std::nullopt, std::nullopt};
    }
    std::optional<VoiceMemoSession> recording;
    if (hasAudio || (filedBefore && kept.capture.audioDuration)) {
        try {
            recording = handOverVoiceNote(kept, filed->notePath, filedBefore);
        } catch (const std::exception& failure) {
            // Dropping the capture now would lose what was said: it waits for a later start.
            const std::string problem = failure.what();
            TovuLog::capture().error("A voice note stays in the share inbox; the recording store could not take it: {}",
                                     platform::publicValue(problem));
            return {Outcome::Kind::keptInInbox, std::move(filed), std::nullopt, problem};
        }
    }
    inbox_.discard(kept);
    return {Outcome::Kind::filed, std::move(filed), std::move(recording), std::nullopt};
}

std::optional<VoiceMemoSession> ShareHost::handOverVoiceNote(const StagedCapture& staged, const std::string& notePath,
                                                             bool filedBefore) {
    VaultStore& store = *session()->recordings();
    const auto& capture = staged.capture;
    std::optional<VoiceMemoSession> recording;
    if (filedBefore) recording = store.memoSession(capture.id);
    if (recording && recording->memo.status == VoiceMemo::Status::recording && staged.audioURL &&
        !isRegularFile(recording->audioURL)) {
        // An adoption that stopped before the audio moved: the folder holds nothing of the
        // user's, and adopting again makes a whole one.
        store.trashRecording(*recording);
        recording.reset();
    }
    if (!recording) {
        if (!staged.audioURL) return std::nullopt;
        recording = store.adoptSharedRecording(*staged.audioURL, capture.audioDuration, notePath, capture.createdAt,
                                               capture.id);
        TovuLog::capture().info("The voice note of capture {} became the recording {}",
                                platform::publicValue(capture.id.uuidString()),
                                platform::publicValue(recording->directoryURL.filename().string()));
    } else if (recording->memo.status == VoiceMemo::Status::recording) {
        // The audio moved in but the recording was never marked as waiting for transcription.
        recording = store.markTranscribing(*recording, Date::now(), capture.audioDuration.value_or(0), std::nullopt,
                                           std::nullopt);
    }
    if (recording->memo.status == VoiceMemo::Status::transcribing) recording = transcribe(store, *recording);
    if (recording->memo.status == VoiceMemo::Status::completed) store.appendSharedContext(*recording);
    return recording;
}

VoiceMemoSession ShareHost::transcribe(VaultStore& store, const VoiceMemoSession& recording) {
    const auto name = recording.directoryURL.filename().string();
    OnDeviceSpeechTranscriber::Result result;
    try {
        result = transcriber_.transcribe(
            recording.audioURL, platform::currentLocaleIdentifier(), [&](OnDeviceSpeechTranscriber::Status status) {
                TovuLog::capture().info("Voice note {}: {}", platform::publicValue(name),
                                        platform::publicValue(std::string(statusName(status))));
                store.appendTranscribeLog(statusName(status), recording);
            });
    } catch (const std::exception& failure) {
        // The recording keeps its audio and says why; the note stays as filed.
        const std::string reason = failure.what();
        TovuLog::capture().error("Voice note {} was not transcribed: {}", platform::publicValue(name),
                                 platform::publicValue(reason));
        store.appendTranscribeLog("failed: " + reason, recording);
        return store.fail(recording, reason);
    }
    store.appendTranscribeLog("transcribed " + std::to_string(result.segments.size()) + " segments", recording);
    return store.complete(recording, result.text, transcriptionEngine, result.locale, result.segments, std::nullopt);
}

ShareHost::Outcome ShareHost::file(const platform::Uuid& id) {
    FilingLock lock(inbox_.directoryURL());
    // Its own folder first: reading every other capture of the inbox would cost as much again
    // for each one, a large shared text among them.
    if (auto staged = inbox_.staged(id)) return fileLocked(std::move(*staged));
    for (auto& staged : inbox_.staged()) {
        if (staged.id() == id) return fileLocked(std::move(staged));
    }
    return {Outcome::Kind::missing, std::nullopt, std::nullopt, std::nullopt};
}

std::size_t ShareHost::fileLeftovers() {
    std::error_code error;
    if (!std::filesystem::is_directory(inbox_.directoryURL(), error)) return 0;
    FilingLock lock(inbox_.directoryURL());
    // What filings and windows that were cut short left: never a capture that still has a record.
    inbox_.sweep();
    try {
        AttachmentStore(vault_).sweepIncoming();
    } catch (const std::exception& failure) {
        TovuLog::capture().error("Copies cut short could not be cleared from the vault: {}",
                                 platform::publicValue(std::string(failure.what())));
    }
    std::size_t count = 0;
    for (auto& staged : inbox_.staged()) {
        if (!inbox_.isReadyToIngest(staged) || inbox_.isHeldOpen(staged)) continue;
        if (!isForThisVault(staged.capture)) continue;
        try {
            const auto outcome = fileLocked(std::move(staged));
            if (outcome.kind == Outcome::Kind::filed) ++count;
        } catch (const std::exception& failure) {
            TovuLog::capture().error("A leftover capture could not be filed: {}",
                                     platform::publicValue(std::string(failure.what())));
        }
    }
    return count;
}

}  // namespace tovu
