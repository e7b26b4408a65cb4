#include "TovuCore/Intelligence/VeskDownloader.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

#ifndef TOVU_MODEL_HUB_URL
#define TOVU_MODEL_HUB_URL "https://huggingface.co"
#endif

namespace tovu {

namespace fs = std::filesystem;

namespace {

// How often the bytes of a transfer are made durable and the resume record brought up to them.
constexpr std::int64_t checkpointBytes = 16 << 20;
// The highest fraction told while any file is still unverified.
constexpr double almostWhole = 0.999;
// A file whose size the hub does not tell ahead counts as this large until its answer does.
constexpr std::int64_t unknownSize = 1 << 20;

fs::path partPath(const fs::path& folder, const std::string& file) { return folder / (file + ".part"); }
fs::path recordPath(const fs::path& folder, const std::string& file) { return folder / (file + ".resume"); }

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void syncFolder(const fs::path& folder) {
    platform::FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor) ::fsync(descriptor.get());
}

// Where a file's transfer stands: its address, the version the bytes belong to and how many of
// them are durable in the part file.
struct ResumeRecord {
    std::string url;
    std::string validator;
    std::int64_t bytes = 0;
};

std::optional<ResumeRecord> readRecord(const fs::path& path) {
    try {
        const auto json = nlohmann::json::parse(platform::readFile(path));
        ResumeRecord record{json.at("url").get<std::string>(), json.at("validator").get<std::string>(),
                            json.at("bytes").get<std::int64_t>()};
        if (record.bytes < 0) return std::nullopt;
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void saveRecord(const fs::path& path, const ResumeRecord& record) {
    try {
        platform::writeFileAtomically(
            path, nlohmann::json{{"url", record.url}, {"validator", record.validator}, {"bytes", record.bytes}}.dump(),
            0600);
    } catch (const std::exception&) {
        // Without a record the next start fetches the file from its beginning; nothing is lost.
    }
}

// A version the server vouches for: a strong entity tag, else the modification date. A weak tag
// may not guard a range, so it counts as none.
std::string validatorOf(const platform::HTTPURLResponse& response) {
    if (auto tag = response.allHeaderFields.value("ETag"); tag && !tag->empty() && !tag->starts_with("W/")) {
        return *tag;
    }
    return response.allHeaderFields.value("Last-Modified").value_or("");
}

// The SHA-256 a hub names for a file through its entity tag, when it names one.
std::optional<std::string> announcedDigest(const platform::HTTPURLResponse& response) {
    for (const char* name : {"X-Linked-Etag", "ETag"}) {
        auto value = response.allHeaderFields.value(name);
        if (!value) continue;
        std::string_view tag = *value;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
        if (tag.size() == 64 && std::all_of(tag.begin(), tag.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            return std::string(tag);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "bytes START-END/TOTAL": the start, and the total when the server knows it.
std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> contentRange(std::string_view text) {
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto start = number(text.substr(0, dash));
    if (!start) return std::nullopt;
    const auto total = text.substr(slash + 1);
    return std::make_pair(*start, total == "*" ? std::nullopt : number(total));
}

// The record of verified files lies beside the model folder, which holds the model's files alone.
fs::path manifestPath(const fs::path& folder) {
    auto normal = folder.lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();
    return normal.parent_path() / (normal.filename().string() + ".verified.json");
}

// Writers of one process take turns; each read-modify-write replaces the record atomically.
std::mutex& manifestLock() {
    static std::mutex lock;
    return lock;
}

nlohmann::json readManifest(const fs::path& folder) {
    try {
        auto json = nlohmann::json::parse(platform::readFile(manifestPath(folder)));
        if (json.is_object()) return json;
    } catch (const std::exception&) {
    }
    return nlohmann::json::object();
}

// Records `file` of the folder, as it lies there now, with its digest. Throws when the record
// cannot be written.
void recordVerified(const fs::path& folder, const std::string& file, const std::string& digest) {
    struct stat status {};
    if (::lstat((folder / file).c_str(), &status) != 0) throw Error("The model's files could not be written.");
    std::lock_guard guard(manifestLock());
    auto manifest = readManifest(folder);
    manifest[file] = {
        {"size", static_cast<std::int64_t>(status.st_size)},
        {"sha256", digest},
        {"device", static_cast<std::uint64_t>(status.st_dev)},
        {"inode", static_cast<std::uint64_t>(status.st_ino)},
        {"modified", static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec}};
    platform::writeFileAtomically(manifestPath(folder), manifest.dump(), 0600);
}

bool matchesRecord(const fs::path& path, const nlohmann::json& record) {
    if (!record.is_object()) return false;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return false;
    try {
        if (record.at("size").get<std::int64_t>() != static_cast<std::int64_t>(status.st_size)) return false;
        const auto modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        if (record.at("device").get<std::uint64_t>() == static_cast<std::uint64_t>(status.st_dev) &&
            record.at("inode").get<std::uint64_t>() == static_cast<std::uint64_t>(status.st_ino) &&
            record.at("modified").get<std::int64_t>() == modified) {
            return true;
        }
        // Not the file that was verified (a copy, a restore): only its bytes can still vouch for
        // it, and once they have, it is recorded as it is, so that it is not read again.
        platform::FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const auto digest = record.at("sha256").get<std::string>();
        if (!descriptor || platform::sha256HexOfDescriptor(descriptor.get()) != digest) return false;
        try {
            recordVerified(path.parent_path(), path.filename().string(), digest);
        } catch (const std::exception&) {
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isVerified(const nlohmann::json& manifest, const fs::path& folder, const std::string& file) {
    const auto record = manifest.find(file);
    return record != manifest.end() && matchesRecord(folder / file, *record);
}

bool networkManagerSaysMetered() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.NetworkManager", "Metered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
    bool metered = false;
    if (reply != nullptr) {
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        // NM_METERED_YES and NM_METERED_GUESS_YES.
        if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) {
            const auto value = g_variant_get_uint32(boxed);
            metered = value == 1 || value == 3;
        }
        if (boxed != nullptr) g_variant_unref(boxed);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return metered;
}

}  // namespace

VeskDownloader::DownloadError VeskDownloader::DownloadError::badStatus(std::string file, int status) {
    auto sentence = "Hugging Face returned " + std::to_string(status) + " for " + file + ".";
    return DownloadError(DownloadErrorCode::badStatus, sentence, std::move(file), status);
}

VeskDownloader::DownloadError VeskDownloader::DownloadError::incomplete() {
    return DownloadError(DownloadErrorCode::incomplete, "The download finished with files missing. Try again.", {}, 0);
}

VeskDownloader::DownloadError VeskDownloader::DownloadError::waitingForWiFi() {
    return DownloadError(DownloadErrorCode::waitingForWiFi, "Waiting for Wi-Fi.", {}, 0);
}

VeskDownloader::DownloadError VeskDownloader::DownloadError::checksumMismatch(std::string file) {
    auto sentence = "The downloaded " + file + " is damaged. Try again.";
    return DownloadError(DownloadErrorCode::checksumMismatch, sentence, std::move(file), 0);
}

VeskDownloader::Configuration VeskDownloader::Configuration::standard() {
    Configuration configuration{*platform::URL::parse(TOVU_MODEL_HUB_URL), platform::applicationSupportDirectory(),
                                networkManagerSaysMetered, true, 60};
    return configuration;
}

// One file's transfer: the data task and what its events decided. Events arrive on the task's
// loading thread; the run's thread waits for the completion.
struct VeskDownloader::Transfer : platform::URLSessionDelegate {
    enum class Answer { pending, append, restart, refuse };

    VeskDownloader& owner;
    std::string file;
    std::string url;
    fs::path part;
    fs::path record;
    std::int64_t offset = 0;
    platform::FileDescriptor descriptor;

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::optional<platform::URLError> error;
    int status = 0;
    Answer answer = Answer::pending;
    std::optional<std::int64_t> total;
    std::optional<std::string> digest;
    std::string validator;
    std::int64_t bytes = 0;  // in the part file
    std::int64_t checkpointed = 0;
    int writeError = 0;
    // Of the bytes in the part file as they are written, when they start at its first byte, so
    // that a finished file need not be read again.
    std::optional<platform::Sha256Stream> digestSoFar;
    std::shared_ptr<platform::URLSessionDataTask> task;

    Transfer(VeskDownloader& owner, std::string file, std::string url, fs::path part, fs::path record)
        : owner(owner), file(std::move(file)), url(std::move(url)), part(std::move(part)), record(std::move(record)) {}

    void checkpoint() {
        if (!descriptor || writeError != 0) return;
        if (::fdatasync(descriptor.get()) != 0) return;
        checkpointed = bytes;
        saveRecord(record, {url, validator, bytes});
    }

    void didReceiveResponse(platform::URLSessionDataTask& dataTask,
                            const platform::HTTPURLResponse& response) override {
        std::unique_lock guard(lock);
        status = response.statusCode;
        if (status == 206 && offset > 0) {
            const auto range = contentRange(response.allHeaderFields.value("Content-Range").value_or(""));
            // Only the bytes that follow ours, of the version ours came from, may be appended.
            answer = range && range->first == offset ? Answer::append : Answer::restart;
            if (range) total = range->second;
        } else if (status == 200) {
            answer = Answer::restart;
            if (auto length = response.allHeaderFields.value("Content-Length")) total = number(*length);
        } else {
            answer = Answer::refuse;
        }
        if (answer == Answer::append || (answer == Answer::restart && status == 200)) {
            validator = validatorOf(response);
            digest = announcedDigest(response);
            if (answer == Answer::restart) {
                bytes = 0;
                digestSoFar.emplace();
                if (::ftruncate(descriptor.get(), 0) != 0 || ::lseek(descriptor.get(), 0, SEEK_SET) != 0) {
                    writeError = errno;
                }
            }
            checkpoint();
            guard.unlock();
            {
                std::lock_guard progress(owner.lock_);
                owner.written_[file] = bytes;
                if (total && *total > 0) owner.expected_[file] = *total;
            }
            owner.reportProgress();
            return;
        }
        // A refusal, or a range that does not continue ours: nothing of this body is kept.
        guard.unlock();
        dataTask.cancel();
    }

    void didReceiveData(platform::URLSessionDataTask& dataTask, std::string_view data) override {
        std::unique_lock guard(lock);
        if (answer != Answer::append && !(answer == Answer::restart && status == 200)) return;
        if (const int failed = descriptor.writeAll(data); failed != 0) {
            writeError = failed;
            guard.unlock();
            dataTask.cancel();
            return;
        }
        bytes += static_cast<std::int64_t>(data.size());
        if (digestSoFar) digestSoFar->update(data);
        if (bytes - checkpointed >= checkpointBytes) checkpoint();
        const auto now = bytes;
        guard.unlock();
        {
            std::lock_guard progress(owner.lock_);
            owner.written_[file] = now;
        }
        owner.reportProgress();
    }

    void didCompleteWithError(platform::URLSessionDataTask&,
                              const std::optional<platform::URLError>& failure) override {
        std::lock_guard guard(lock);
        error = failure;
        done = true;
        finished.notify_all();
    }
};

VeskDownloader::VeskDownloader(Configuration configuration) : configuration_(std::move(configuration)) {}

VeskDownloader::~VeskDownloader() {
    cancel();
    std::thread thread;
    {
        std::lock_guard guard(lock_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

fs::path VeskDownloader::directory() const {
    auto folder = configuration_.applicationSupport / "models" / "vesk";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

fs::path VeskDownloader::resumeDirectory() const {
    auto folder = configuration_.applicationSupport / "models" / "vesk.resume";
    std::error_code ignored;
    if (fs::create_directories(folder, ignored)) {
        fs::permissions(folder, fs::perms::owner_all, ignored);
    }
    return folder;
}

platform::URL VeskDownloader::remoteURL(std::string_view file) const {
    std::string base = configuration_.hub.absoluteString();
    while (base.ends_with('/')) base.pop_back();
    return *platform::URL::parse(base + "/" + std::string(repositoryID) + "/resolve/" + std::string(revision) + "/" +
                                 std::string(file));
}

bool VeskDownloader::isComplete() const { return isComplete(directory()); }

bool VeskDownloader::isComplete(const fs::path& modelFolder) {
    const auto manifest = readManifest(modelFolder);
    for (auto name : required) {
        if (name == "model.safetensors.index.json") continue;
        if (!isVerified(manifest, modelFolder, std::string(name))) return false;
    }
    return true;
}

bool VeskDownloader::hasResumeData() const {
    std::error_code error;
    fs::directory_iterator entries(resumeDirectory(), error);
    return !error && entries != fs::directory_iterator();
}

void VeskDownloader::removeAll() const {
    std::error_code ignored;
    fs::remove_all(configuration_.applicationSupport / "models" / "vesk.resume", ignored);
    const auto folder = configuration_.applicationSupport / "models" / "vesk";
    // The record goes first: a folder that could not be deleted whole is no longer vouched for.
    fs::remove(manifestPath(folder), ignored);
    if (platform::itemExists(folder)) fs::remove_all(folder);
}

bool VeskDownloader::adoptLegacyDownload() const {
    return adoptLegacyDownload(configuration_.applicationSupport / "models" / "models--mlx-community--Vesk-MLX-8bit",
                               directory());
}

bool VeskDownloader::adoptLegacyDownload(const fs::path& from, const fs::path& into) {
    std::error_code error;
    const auto root = fs::canonical(from, error);
    if (error) return false;
    std::vector<fs::path> snapshots;
    for (fs::directory_iterator entries(from / "snapshots", error), end; !error && entries != end;
         entries.increment(error)) {
        snapshots.push_back(entries->path());
    }
    if (error && snapshots.empty()) return false;
    bool moved = false;
    for (const auto& snapshot : snapshots) {
        for (auto name : required) {
            const auto source = snapshot / std::string(name);
            const auto target = into / std::string(name);
            if (!platform::itemExists(source) || platform::itemExists(target)) continue;
            const auto resolved = fs::canonical(source, error);
            if (error) continue;
            // Only a regular file that the entry leads to inside the legacy folder is ours to move.
            const auto inside = resolved.lexically_relative(root);
            if (inside.empty() || *inside.begin() == ".." ||
                !fs::is_regular_file(fs::symlink_status(resolved, error))) {
                continue;
            }
            fs::create_directories(into, error);
            fs::rename(resolved, target, error);
            if (error) continue;
            moved = true;
            try {
                platform::FileDescriptor descriptor(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (descriptor)
                    recordVerified(into, std::string(name), platform::sha256HexOfDescriptor(descriptor.get()));
            } catch (const std::exception&) {
                // Unrecorded, the file is fetched again by the next start.
            }
        }
    }
    if (moved) fs::remove_all(from, error);
    return moved;
}

bool VeskDownloader::isWaitingForWiFi(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const DownloadError& download) {
        return download.code() == DownloadErrorCode::waitingForWiFi;
    } catch (...) {
        return false;
    }
    return false;
}

std::optional<VeskDownloader::Network> VeskDownloader::activeNetwork() const {
    std::lock_guard guard(lock_);
    if (!running_) return std::nullopt;
    return network_;
}

void VeskDownloader::waitUntilIdle() const {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return !running_ && finishing_ == 0; });
}

void VeskDownloader::start(Network network) {
    if (configuration_.idlesUnderTests && TovuNetwork::isRunningTests()) return;
    std::lock_guard guard(lock_);
    if (running_) {
        // A run that may now use any network goes on as it is; nothing restarts.
        if (network == Network::any) network_ = Network::any;
        return;
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    running_ = true;
    stop_ = Stop::none;
    network_ = network;
    if (std::exchange(outcomeTold_, false)) reported_ = 0;
    thread_ = std::thread([this] { run(); });
}

void VeskDownloader::cancel() {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        stop_ = Stop::pause;
        transfer = transfer_;
    }
    if (transfer && transfer->task) transfer->task->cancel();
}

void VeskDownloader::discard() {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard guard(lock_);
        if (running_) stop_ = Stop::discard;
        transfer = transfer_;
    }
    if (transfer && transfer->task) transfer->task->cancel();
    waitUntilIdle();
    {
        std::lock_guard guard(lock_);
        written_.clear();
        expected_.clear();
        reported_ = 0;
    }
    std::error_code ignored;
    fs::remove_all(configuration_.applicationSupport / "models" / "vesk.resume", ignored);
}

void VeskDownloader::reportProgress(bool whole) {
    double fraction = 1.0;
    {
        std::lock_guard guard(lock_);
        if (reported_ >= 1.0) return;
        if (!whole) {
            std::int64_t written = 0;
            std::int64_t expected = 0;
            for (const auto& [file, bytes] : expected_) {
                expected += bytes;
                // A file restarted from its first byte counts what it has again, never more than its size.
                const auto received = written_.find(file);
                if (received != written_.end()) written += std::min(received->second, bytes);
            }
            if (expected < 1) return;
            fraction = std::min(static_cast<double>(written) / static_cast<double>(expected), almostWhole);
        }
        // Reports from the run's thread and from a transfer's come one after another, so the
        // highest so far, told outside the lock, still reaches the host in order.
        fraction = std::max(fraction, reported_);
        reported_ = fraction;
    }
    if (onProgress) onProgress(fraction);
}

std::unique_ptr<platform::URLSession> VeskDownloader::makeSession() const {
    platform::URLSessionConfiguration sessionConfiguration;
    sessionConfiguration.timeoutIntervalForRequest = configuration_.idleTimeout;
    return configuration_.idlesUnderTests ? TovuNetwork::session(sessionConfiguration)
                                          : std::make_unique<platform::URLSession>(sessionConfiguration);
}

void VeskDownloader::learnSizes(const std::vector<std::string>& files) {
    const auto session = makeSession();
    for (const auto& file : files) {
        {
            std::lock_guard guard(lock_);
            if (stop_ != Stop::none) return;
        }
        std::optional<std::int64_t> size;
        try {
            platform::URLRequest request(remoteURL(file));
            request.httpMethod = "HEAD";
            const auto [body, response] = session->data(request);
            if (response.statusCode == 200) {
                // A hub that serves the file from elsewhere names the file's own size apart.
                for (const char* name : {"X-Linked-Size", "Content-Length"}) {
                    if (auto value = response.allHeaderFields.value(name)) size = number(*value);
                    if (size) break;
                }
            }
        } catch (const std::exception&) {
            // The transfer itself reports what is wrong; until it starts the file gets a guess.
        }
        std::lock_guard guard(lock_);
        auto& expected = expected_[file];
        if (size && *size > 0) {
            expected = *size;
        } else if (expected <= 0) {
            expected = unknownSize;
        }
    }
}

void VeskDownloader::run() {
    std::exception_ptr failure;
    bool stopped = false;
    const auto folder = directory();
    std::vector<std::string> missing;
    {
        const auto manifest = readManifest(folder);
        for (auto name : required) {
            if (!isVerified(manifest, folder, std::string(name))) missing.emplace_back(name);
        }
    }
    if (!missing.empty()) {
        Network network;
        {
            std::lock_guard guard(lock_);
            network = network_;
        }
        // Not even the sizes are asked on a connection the run may not use.
        if (network == Network::wifiOnly && configuration_.isMetered && configuration_.isMetered()) {
            failure = std::make_exception_ptr(DownloadError::waitingForWiFi());
            missing.clear();
        } else {
            learnSizes(missing);
            reportProgress();
        }
    }
    for (const auto& file : missing) {
        {
            std::lock_guard guard(lock_);
            if (stop_ != Stop::none) {
                stopped = true;
                break;
            }
        }
        Network network;
        {
            std::lock_guard guard(lock_);
            network = network_;
        }
        if (network == Network::wifiOnly && configuration_.isMetered && configuration_.isMetered()) {
            failure = std::make_exception_ptr(DownloadError::waitingForWiFi());
            break;
        }
        bool goesOn = true;
        try {
            goesOn = download(file, failure);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!goesOn) {
            stopped = true;
            break;
        }
    }
    if (stopped) {
        std::lock_guard guard(lock_);
        running_ = false;
        idle_.notify_all();
        return;
    }
    if (!failure && !isComplete()) failure = std::make_exception_ptr(DownloadError::incomplete());
    if (!failure && !missing.empty()) reportProgress(true);
    finish(failure);
}

void VeskDownloader::finish(std::exception_ptr failure) {
    {
        // The run is over before its outcome is told, so the host may start the next from there.
        std::lock_guard guard(lock_);
        running_ = false;
        outcomeTold_ = true;
        ++finishing_;
    }
    if (onFinished) onFinished(std::move(failure));
    std::lock_guard guard(lock_);
    --finishing_;
    idle_.notify_all();
}

bool VeskDownloader::download(const std::string& file, std::exception_ptr& failure) {
    const auto folder = resumeDirectory();
    const auto part = partPath(folder, file);
    const auto record = recordPath(folder, file);
    const auto url = remoteURL(file);
    const auto& address = url.absoluteString();

    std::int64_t offset = 0;
    std::string validator;
    if (auto saved = readRecord(record); saved && saved->url == address && !saved->validator.empty()) {
        std::error_code error;
        const auto size = fs::file_size(part, error);
        if (!error && static_cast<std::int64_t>(size) >= saved->bytes) {
            offset = saved->bytes;
            validator = saved->validator;
        }
    }
    if (offset == 0) {
        removeQuietly(part);
        removeQuietly(record);
    }

    const auto session = makeSession();

    for (int attempt = 0; attempt < 2; ++attempt) {
        auto transfer = std::make_shared<Transfer>(*this, file, address, part, record);
        // The task holds the transfer as its delegate; the transfer lets go of the task when this
        // attempt ends, or neither would ever be freed.
        struct TaskRelease {
            Transfer& transfer;
            ~TaskRelease() { transfer.task.reset(); }
        } release{*transfer};
        transfer->offset = offset;
        transfer->bytes = offset;
        transfer->checkpointed = offset;
        // Bytes kept from before are read again at the end; a file fetched from its first byte
        // is digested as it comes.
        if (offset == 0) transfer->digestSoFar.emplace();
        transfer->validator = validator;
        transfer->descriptor = platform::FileDescriptor(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!transfer->descriptor || ::ftruncate(transfer->descriptor.get(), offset) != 0 ||
            ::lseek(transfer->descriptor.get(), offset, SEEK_SET) != offset) {
            failure = std::make_exception_ptr(Error("The model's files could not be written."));
            return true;
        }
        platform::URLRequest request(url);
        if (offset > 0) {
            request.allHTTPHeaderFields.setValue("bytes=" + std::to_string(offset) + "-", "Range");
            request.allHTTPHeaderFields.setValue(validator, "If-Range");
        }
        transfer->task = session->dataTask(std::move(request), transfer);
        {
            std::lock_guard guard(lock_);
            if (stop_ != Stop::none) return false;
            transfer_ = transfer;
        }
        transfer->task->resume();
        std::unique_lock wait(transfer->lock);
        transfer->finished.wait(wait, [&] { return transfer->done; });
        wait.unlock();
        Stop stop;
        {
            std::lock_guard guard(lock_);
            transfer_.reset();
            stop = stop_;
        }

        if (stop != Stop::none) {
            if (stop == Stop::pause && transfer->answer != Transfer::Answer::refuse) {
                transfer->checkpoint();
            }
            return false;
        }
        using Answer = Transfer::Answer;
        if (transfer->answer == Answer::refuse) {
            if (transfer->status == 416 && offset > 0) {
                // Our range no longer exists on the server: the file is fetched whole.
                offset = 0;
                validator.clear();
                continue;
            }
            removeQuietly(part);
            removeQuietly(record);
            removeQuietly(directory() / file);
            failure = transfer->status > 0 ? std::make_exception_ptr(DownloadError::badStatus(file, transfer->status))
                                           : std::make_exception_ptr(transfer->error.value_or(
                                                 platform::URLError(platform::URLErrorCode::badServerResponse)));
            return true;
        }
        if (transfer->answer == Answer::restart && transfer->status != 200) {
            // A partial answer that does not continue our bytes: start over from the first byte.
            offset = 0;
            validator.clear();
            continue;
        }
        if (transfer->writeError != 0) {
            failure = std::make_exception_ptr(Error("The model's files could not be written."));
            return true;
        }
        if (transfer->error) {
            // The bytes so far stay with their record for the next start.
            transfer->checkpoint();
            failure = std::make_exception_ptr(*transfer->error);
            return true;
        }
        if (transfer->total && transfer->bytes != *transfer->total) {
            transfer->checkpoint();
            failure = std::make_exception_ptr(DownloadError::incomplete());
            return true;
        }
        if (::fsync(transfer->descriptor.get()) != 0) {
            failure = std::make_exception_ptr(Error("The model's files could not be written."));
            return true;
        }
        const auto digest = transfer->digestSoFar ? transfer->digestSoFar->finishHex()
                                                  : platform::sha256HexOfDescriptor(transfer->descriptor.get());
        // No model file is empty, whatever the hub says of it.
        if (transfer->bytes == 0 || (transfer->digest && digest != *transfer->digest)) {
            removeQuietly(part);
            removeQuietly(record);
            failure = std::make_exception_ptr(DownloadError::checksumMismatch(file));
            return true;
        }
        transfer->descriptor.close();
        const auto target = directory() / file;
        try {
            platform::replaceItem(part, target);
            syncFolder(target.parent_path());
            recordVerified(target.parent_path(), file, digest);
        } catch (const std::exception&) {
            failure = std::current_exception();
            return true;
        }
        removeQuietly(record);
        return true;
    }
    failure = std::make_exception_ptr(DownloadError::incomplete());
    return true;
}

}  // namespace tovu
