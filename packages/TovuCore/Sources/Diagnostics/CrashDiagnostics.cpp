/*
 * Carries crash and hang payloads from the pending folder into the diagnostics store and on to the
 * crash reports. `start` first installs what writes payloads during this run, then hands those of
 * earlier runs from `takePastPayloads` to `didReceive`. That method filters them, stores each with
 * its summary and offers the stored ones. The summary helpers put "?" in place of missing values,
 * so an incomplete payload still gets its lines.
 */
#include "TovuCore/Diagnostics/CrashDiagnostics.h"

#include "TovuCore/Diagnostics/CrashReports.h"
#include "TovuCore/Diagnostics/CrashSignalHandler.h"
#include "TovuCore/Diagnostics/DiagnosticsStore.h"
#include "TovuCore/Diagnostics/HangWatchdog.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tovu {

namespace {

namespace Key = DiagnosticPayloadKey;

Locked<bool>& started() {
    static Locked<bool>* const box = new Locked<bool>(false);
    return *box;
}

// A number of the payload as written, "?" when it is absent or not a number.
std::string numberText(const nlohmann::json& object, std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_number()) {
        return "?";
    }
    // Integers are written as JSON has them, such as 11, and floating-point numbers go through
    // fmt, such as 2.5.
    return member->is_number_float() ? fmt::format("{}", member->get<double>()) : member->dump();
}

std::string text(const nlohmann::json& object, std::string_view key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "?";
}

// Returns a reference into `diagnostic`, or to one shared empty object, so callers can look up
// keys without checking the shape first. The reference is good only as long as `diagnostic` is.
const nlohmann::json& metaData(const nlohmann::json& diagnostic) {
    static const nlohmann::json& empty = *new nlohmann::json(nlohmann::json::object());
    if (!diagnostic.is_object()) {
        return empty;
    }
    const auto member = diagnostic.find(Key::metaData);
    return member != diagnostic.end() && member->is_object() ? *member : empty;
}

// Takes the first text it finds: the termination reason, then the composed message of the
// exception reason, then the bare type, as in "exception type 1" or, without a number, "exception
// type ?".
std::string crashReason(const nlohmann::json& meta) {
    if (const auto reason = meta.find(Key::terminationReason); reason != meta.end() && reason->is_string()) {
        return reason->get<std::string>();
    }
    if (const auto reason = meta.find(Key::exceptionReason); reason != meta.end() && reason->is_object()) {
        if (const auto message = reason->find(Key::composedMessage); message != reason->end() && message->is_string()) {
            return message->get<std::string>();
        }
    }
    return "exception type " + numberText(meta, Key::exceptionType);
}

std::string stampText(const DiagnosticPayload& payload, std::string_view key) {
    const auto date = payload.timeStamp(key);
    return date ? platform::iso8601String(*date, 3) : "?";
}

}  // namespace

std::filesystem::path CrashDiagnostics::pendingDirectory() { return DiagnosticsStore::directory() / "Pending"; }

void CrashDiagnostics::start() {
    // The flag is read and set in one step under the lock, so of two threads starting at once only
    // one goes on.
    if (started().withLock([](bool& value) { return std::exchange(value, true); })) {
        return;
    }
    const std::string appVersion = platform::MainBundle::object("CFBundleShortVersionString").value_or("?");
    const std::filesystem::path pending = pendingDirectory();
    // The handler is installed before old payloads are touched, so it is already in place while
    // they are parsed and stored.
    CrashSignalHandler::install({pending, appVersion});
    if (!TovuNetwork::isRunningTests()) {
        // Watches for the life of the process.
        static const auto* const watchdog =
            new HangWatchdog(platform::MainQueue::shared(), {.pendingDirectory = pending, .appVersion = appVersion});
        (void)watchdog;
    }
    didReceive(takePastPayloads());
}

std::vector<DiagnosticPayload> CrashDiagnostics::takePastPayloads() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that is missing or cannot be opened sets `error` and ends the loop at once, which
    // leaves an empty list. Names are gathered before any file is removed, so the folder is not
    // changed under the iterator.
    for (std::filesystem::directory_iterator it(pendingDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        // Payloads still being written have hidden or ".part" names.
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".json" && !name.starts_with(".")) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<DiagnosticPayload> payloads;
    for (const auto& file : files) {
        try {
            // A file that reads but does not parse adds nothing to the result, yet is still
            // removed below; otherwise each start would read it again.
            if (auto payload = DiagnosticPayload::parse(platform::readFile(file))) {
                payloads.push_back(std::move(*payload));
            }
        } catch (const platform::FileError&) {
            continue;  // left for a later start
        }
        std::error_code ignored;
        // Once this is done the returned vector stands in for the files, so a caller has to
        // process what it gets.
        std::filesystem::remove(file, ignored);
    }
    return payloads;
}

void CrashDiagnostics::didReceive(const std::vector<DiagnosticPayload>& payloads) {
    for (const DiagnosticPayload& payload : payloads) {
        if (payload.diagnostics(Key::crashDiagnostics).empty() && payload.diagnostics(Key::hangDiagnostics).empty()) {
            continue;
        }
        const auto end = payload.timeStamp(Key::timeStampEnd);
        if (!end) {
            continue;  // without its period's end a payload cannot be told from another
        }
        // The result of `record` decides whether the payload is offered, which keeps one that was
        // not newly stored from being queued for upload again.
        if (DiagnosticsStore::record(payload.json, summary(payload), *end)) {
            CrashReports::shared().offer(payload.json);
        }
    }
}

std::string CrashDiagnostics::summary(const DiagnosticPayload& payload) {
    // Either stamp may read "?" here. `didReceive` asks for an end beforehand, but a missing begin
    // does not stop a payload.
    std::string result = stampText(payload, Key::timeStampBegin) + " to " + stampText(payload, Key::timeStampEnd);
    bool anyLine = false;
    for (const auto& crash : payload.diagnostics(Key::crashDiagnostics)) {
        const auto& meta = metaData(crash);
        result +=
            fmt::format("\n  crash: {} (signal {}, code {}) in {}", crashReason(meta), numberText(meta, Key::signal),
                        numberText(meta, Key::exceptionCode), text(meta, Key::appVersion));
        anyLine = true;
    }
    for (const auto& hang : payload.diagnostics(Key::hangDiagnostics)) {
        const auto& meta = metaData(hang);
        const auto duration = meta.find(Key::hangDuration);
        // One decimal is kept: a duration of 2.46 is shown as "2.5s".
        const std::string seconds =
            duration != meta.end() && duration->is_number() ? fmt::format("{:.1f}", duration->get<double>()) : "?";
        result += fmt::format("\n  hang: {}s in {}", seconds, text(meta, Key::appVersion));
        anyLine = true;
    }
    // `didReceive` skips payloads with neither kind, so this line serves other callers.
    if (!anyLine) {
        result += "\n  (no diagnostics in this payload)";
    }
    return result;
}

}  // namespace tovu
