#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Error.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovu {

namespace platform {
class URLSession;
}

// Fetches the local model's files from the model hub into its folder under application support.
//
// A run downloads every file not yet verified, one after another, on a thread of its own. Each file
// streams into "models/vesk.resume/N.part" beside a record "N.resume" of where it came from, the
// server's validator of that version and how many bytes are safely on disk; a later start (after
// a pause, a crash or a kill) goes on from there with a Range request that only the same version
// may answer, so two versions are never spliced. A file moves into "models/vesk" only whole: at
// the length the server announced and, where the server names the file's SHA-256, with that
// digest. A failed or stopped transfer therefore never leaves part of a model that would load.
//
// Each file that moves in, and each one adopted from an earlier download, is recorded with its
// size and SHA-256 in "models/vesk.verified.json" beside the folder; the folder is complete only
// while every needed file is there as recorded and not empty. A file that lies in the folder
// without a record (a kill between its move and its record, a copy by hand) is fetched again.
class VeskDownloader {
public:
    enum class Network { wifiOnly, any };

    enum class DownloadErrorCode { badStatus, incomplete, waitingForWiFi, checksumMismatch };
    class DownloadError : public CodedError<DownloadErrorCode> {
    public:
        // "Hugging Face returned <status> for <file>."
        static DownloadError badStatus(std::string file, int status);
        static DownloadError incomplete();
        static DownloadError waitingForWiFi();
        static DownloadError checksumMismatch(std::string file);
        const std::string& file() const noexcept { return file_; }
        int status() const noexcept { return status_; }

    private:
        DownloadError(DownloadErrorCode code, const std::string& sentence, std::string file, int status)
            : CodedError(code, sentence), file_(std::move(file)), status_(status) {}
        std::string file_;
        int status_ = 0;
    };

    struct Configuration {
        // The hub's origin; a file is fetched from <hub>/<repository>/resolve/<revision>/<name>.
        platform::URL hub;
        // The folder that holds "models".
        std::filesystem::path applicationSupport;
        // Whether the connection in use costs money; asked before each file of a Wi-Fi-only run.
        std::function<bool()> isMetered;
        // The standard configuration starts nothing inside a test process.
        bool idlesUnderTests = false;
        // Seconds without a byte before a transfer fails.
        double idleTimeout = 60;

        // The build's hub, the user's application support, NetworkManager's idea of cost.
        static Configuration standard();
    };

    static constexpr std::string_view repositoryID = "mlx-community/Vesk-MLX-8bit";
    static constexpr std::string_view revision = "main";
    static constexpr std::array<std::string_view, 7> required{
        "config.json",    "model.safetensors",     "model.safetensors.index.json", "generation_config.json",
        "tokenizer.json", "tokenizer_config.json", "chat_template.jinja"};

    explicit VeskDownloader(Configuration configuration = Configuration::standard());
    // Pauses a run under way and waits for it to stop.
    ~VeskDownloader();
    VeskDownloader(const VeskDownloader&) = delete;
    VeskDownloader& operator=(const VeskDownloader&) = delete;

    // Set before starting. Both are called on the downloader's threads, never with a lock held:
    // the overall fraction done, and once per run its outcome (no error for success), after the
    // run has ended, so the outcome's handler may start the next. A run that is paused or
    // discarded ends without an outcome. The fraction counts the bytes of every file the run
    // fetches, each file's size asked for before the first transfer; it never goes down (across
    // pauses too, until an outcome or a discard), stays below 1 while any file is unverified, and
    // is 1 exactly once, when the last file is verified. A run that finds nothing to fetch
    // reports none.
    std::function<void(double)> onProgress;
    std::function<void(std::exception_ptr)> onFinished;

    // Starts a run for every missing file, or lets a run under way use any network from now on.
    // A Wi-Fi-only run on a metered connection ends with waitingForWiFi before any request.
    void start(Network network);
    // Pauses: the transfer stops, its bytes and record stay for the next start. Returns at once.
    void cancel();
    // Stops without keeping anything: the resume folder goes, progress is forgotten. Files
    // already in the model folder stay. Waits for the run to stop: not for the callbacks.
    void discard();
    std::optional<Network> activeNetwork() const;
    bool isRunning() const { return activeNetwork().has_value(); }
    // Waits until no run is under way and every outcome has been told; not for the callbacks.
    void waitUntilIdle() const;

    std::filesystem::path directory() const;
    std::filesystem::path resumeDirectory() const;
    // Every needed file except the weights' index is in the model folder, verified.
    bool isComplete() const;
    // The same for a model folder given by its path: every needed file but the index is a regular,
    // non-empty file of the size and SHA-256 recorded when it was verified (a file changed since
    // its record is read again to compare its digest).
    static bool isComplete(const std::filesystem::path& modelFolder);
    // The resume folder holds anything at all.
    bool hasResumeData() const;
    // Deletes the resume data and the model folder; only a failure of the latter is reported.
    void removeAll() const;
    bool adoptLegacyDownload() const;
    // Moves files of an earlier download's snapshots into `into`: only regular files that the
    // snapshot's entries lead to inside `from`, only names missing there, the first snapshot
    // that has one wins. Each moved file is recorded as verified, as it is. The legacy folder
    // goes once anything moved.
    static bool adoptLegacyDownload(const std::filesystem::path& from, const std::filesystem::path& into);
    static bool isWaitingForWiFi(const std::exception_ptr& error);

    // The remote address of a file.
    platform::URL remoteURL(std::string_view file) const;

private:
    enum class Stop { none, pause, discard };
    struct Transfer;

    void run();
    std::unique_ptr<platform::URLSession> makeSession() const;
    // Asks the hub for each file's size before any transfer, so the fraction has its whole total.
    void learnSizes(const std::vector<std::string>& files);
    // Returns false when the run was stopped on purpose.
    bool download(const std::string& file, std::exception_ptr& failure);
    // `whole` once the last file is verified.
    void reportProgress(bool whole = false);
    void finish(std::exception_ptr failure);

    Configuration configuration_;
    mutable std::mutex lock_;
    mutable std::condition_variable idle_;
    bool running_ = false;
    int finishing_ = 0;  // outcomes being told
    Network network_ = Network::any;
    Stop stop_ = Stop::none;
    std::shared_ptr<Transfer> transfer_;
    std::map<std::string, std::int64_t> written_;
    std::map<std::string, std::int64_t> expected_;
    double reported_ = 0;       // the highest fraction told
    bool outcomeTold_ = false;  // since the last start: the next run's fraction starts afresh
    std::thread thread_;
};

}  // namespace tovu
