#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovu::platform {
class URLSession;
}

namespace tovu {

// Crash payloads of earlier runs, kept for the user to send to the product's telemetry service.
// The host names the folder and learns through a callback that reports wait; at most four wait
// at a time. Reports leave the machine only when the host calls send(), and only to an https
// address (plain http to a loopback host under a test runner); the upload session follows no
// redirect, so a report is never carried to another host.
class CrashReports {
public:
    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    static CrashReports& shared();

    // Not configured: offers are dropped until configure() runs.
    CrashReports();
    CrashReports(const CrashReports&) = delete;
    CrashReports& operator=(const CrashReports&) = delete;

    // Sets the folder, the session, the service's base address and the callback (replacing an
    // earlier one); then calls the callback once, on this thread, if any report is waiting.
    void configure(std::filesystem::path directory, platform::URLSession& session, std::string baseURL,
                   const std::function<void()>& onOffer);
    // The same with the upload session. The host names the service's base address, so that the
    // diagnostics stay below the account layer that knows it.
    void configure(std::filesystem::path directory, std::string baseURL, const std::function<void()>& onOffer);

    // The session reports go through unless the host gives another. It follows no redirect.
    static platform::URLSession& uploadSession();

    // Keeps a payload that holds a crash, once configured, and tells the host.
    void offer(std::string_view json);
    // The waiting reports, oldest first; empty when unconfigured or the folder cannot be listed.
    std::vector<std::filesystem::path> waiting() const;
    // Posts every waiting report in order, one at a time, and deletes each one the service
    // accepted or refused for good. Blocks while it posts: call it off the main thread.
    void send();
    // Deletes every waiting report.
    void discard();

    // Whether the bytes are a JSON object whose "crashDiagnostics" is a non-empty array.
    static bool holdsCrash(std::string_view json);
    // "platform" = "mac", "kind" = "crash" and, when the first crash's call-stack tree names this
    // program, "binary" = its build id.
    static QueryItems query(std::string_view json);

private:
    bool post(const std::string& body, const QueryItems& query);
    static std::optional<std::string> binaryUUID(const nlohmann::json& tree, std::string_view name);

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> directory_;
    platform::URLSession* session_;
    std::string baseURL_;
    std::function<void()> onOffer_;
};

}  // namespace tovu
