/*
 * Keeps crash payloads as JSON files in a configured folder until they are sent or discarded.
 * `offer` writes a file, trims the folder and calls the callback; `send` posts the waiting files
 * and removes those that are settled. Nothing is kept until `configure` has given both a folder
 * and a callback. `mutex_` guards only the settings: methods copy what they need and release it
 * before touching files, the network or the callback, so the callback may call back into this
 * object.
 */
#include "TovuCore/Diagnostics/CrashReports.h"

#include "TovuCore/Diagnostics/DiagnosticPayload.h"
#include "TovuCore/Diagnostics/FileStamp.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <algorithm>

namespace tovu {

namespace {

namespace Key = DiagnosticPayloadKey;
using platform::publicValue;

// The number of reports left in the folder after an offer.
constexpr std::size_t mostWaiting = 4;

// Malformed JSON and valid JSON of another type, such as an array, look the same to callers: no
// object.
std::optional<nlohmann::json> parsedObject(std::string_view json) {
    try {
        auto value = platform::parseJson(json);
        return value.is_object() ? std::optional(std::move(value)) : std::nullopt;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

// The files with the extension "json", sorted by name; empty when the folder cannot be listed.
std::vector<std::filesystem::path> reportFiles(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".json") {
            files.push_back(it->path());
        }
    }
    // An error midway drops the names found so far, since trimming from a partial list could
    // delete reports that are not the oldest.
    if (error) {
        return {};
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// A file that is already gone counts as removed, and one that cannot be removed stays in the
// folder and is listed again.
void removeIgnoringErrors(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Compares exact names only, so another address of the loopback range does not count.
bool isLoopback(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

// https; plain http only to a loopback host under a test runner.
bool mayCarryReports(const platform::URL& url) {
    if (url.scheme() == "https") {
        return url.host().has_value();
    }
    return url.scheme() == "http" && url.host() && isLoopback(*url.host()) && TovuNetwork::isRunningTests();
}

}  // namespace

CrashReports& CrashReports::shared() {
    // Never destroyed: a late offer may still come while static objects go away at exit.
    static CrashReports* const reports = new CrashReports();
    return *reports;
}

platform::URLSession& CrashReports::uploadSession() {
    // Whatever a server answers, a report goes nowhere but where it was addressed.
    static platform::URLSession* const session = [] {
        platform::URLSessionConfiguration configuration;
        configuration.maximumRedirects = 0;
        // Ownership is given up on purpose: the session lives as long as the process, like the
        // reports object that points to it.
        return TovuNetwork::session(configuration).release();
    }();
    return *session;
}

CrashReports::CrashReports() : session_(&uploadSession()) {}

void CrashReports::configure(std::filesystem::path directory, platform::URLSession& session, std::string baseURL,
                             const std::function<void()>& onOffer) {
    {
        std::lock_guard lock(mutex_);
        directory_ = std::move(directory);
        // Only a pointer is kept, so the caller's session must outlive every `send` that may use
        // it.
        session_ = &session;
        baseURL_ = std::move(baseURL);
        onOffer_ = onOffer;
    }
    // Announces reports left from before, as no new offer may come to do it. This runs after the
    // lock is released because `waiting` takes the same mutex, which is not recursive.
    if (onOffer && !waiting().empty()) {
        onOffer();
    }
}

void CrashReports::configure(std::filesystem::path directory, std::string baseURL,
                             const std::function<void()>& onOffer) {
    configure(std::move(directory), uploadSession(), std::move(baseURL), onOffer);
}

void CrashReports::offer(std::string_view json) {
    // A payload holding only hangs ends here, before any file is written.
    if (!holdsCrash(json)) {
        return;
    }
    std::optional<std::filesystem::path> directory;
    std::function<void()> onOffer;
    {
        std::lock_guard lock(mutex_);
        directory = directory_;
        onOffer = onOffer_;
    }
    // Without a folder or a callback the report is dropped, not remembered for a later
    // `configure`.
    if (!directory || !onOffer) {
        return;
    }
    // 2025-03-14T09-26-53.589Z-1A2B3C4D.json: names sort in the order reports were kept.
    const std::string name =
        fileStamp(Date::now()) + "-" + platform::Uuid::random().uuidString().substr(0, 8) + ".json";
    try {
        platform::createDirectories(*directory, 0700);
        // Only the user may read the file or enter the folder. Writing atomically keeps a `send`
        // running at the same time from posting half a report.
        platform::writeFileAtomically(*directory / name, json, 0600);
    } catch (const std::exception& error) {
        TovuLog::performance().error("Could not keep a crash report to offer: {}", publicValue(error.what()));
        return;
    }
    const auto files = reportFiles(*directory);
    if (files.size() > mostWaiting) {
        // The list is sorted by name and so by time, which puts the oldest first: of six files the
        // first two go.
        std::for_each(files.begin(), files.end() - mostWaiting, removeIgnoringErrors);
    }
    onOffer();
}

std::vector<std::filesystem::path> CrashReports::waiting() const {
    std::optional<std::filesystem::path> directory;
    {
        std::lock_guard lock(mutex_);
        directory = directory_;
    }
    return directory ? reportFiles(*directory) : std::vector<std::filesystem::path>();
}

void CrashReports::send() {
    // Works on the list as it was at the start; a report offered meanwhile waits for the next
    // call. A file that cannot be read or posted stays and does not hold up the others.
    for (const auto& file : waiting()) {
        std::string body;
        try {
            body = platform::readFile(file);
        } catch (const platform::FileError&) {
            continue;
        }
        // True means the report is settled, which includes a refusal that sending it again would
        // not change.
        if (post(body, query(body))) {
            removeIgnoringErrors(file);
        }
    }
}

void CrashReports::discard() {
    const auto files = waiting();
    std::for_each(files.begin(), files.end(), removeIgnoringErrors);
}

bool CrashReports::holdsCrash(std::string_view json) {
    const auto object = parsedObject(json);
    if (!object) {
        return false;
    }
    const auto crashes = object->find(Key::crashDiagnostics);
    // An empty array counts as no crash, so the mere presence of the key is not enough.
    return crashes != object->end() && crashes->is_array() && !crashes->empty();
}

// The platform and kind are sent whatever the body holds; the binary's id is added only when it
// can be found. Just the first crash of the payload is consulted.
CrashReports::QueryItems CrashReports::query(std::string_view json) {
    QueryItems items{{"platform", "mac"}, {"kind", "crash"}};
    const auto object = parsedObject(json).value_or(nlohmann::json::object());
    const auto crashes = object.find(Key::crashDiagnostics);
    // The emptiness check has to come before `front`, which is undefined on an empty array.
    if (crashes == object.end() || !crashes->is_array() || crashes->empty() || !crashes->front().is_object()) {
        return items;
    }
    const auto& first = crashes->front();
    const auto tree = first.find(Key::callStackTree);
    if (tree == first.end()) {
        return items;
    }
    if (auto binary = binaryUUID(*tree, platform::ProcessInfo::executableName())) {
        items.emplace_back("binary", std::move(*binary));
    }
    return items;
}

// Finds the id recorded beside the given binary name, wherever in the tree that pair occurs. An
// empty name matches nothing.
std::optional<std::string> CrashReports::binaryUUID(const nlohmann::json& tree, std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    // Depth first with a stack of its own, so that a deep tree cannot exhaust the thread's stack.
    std::vector<const nlohmann::json*> stack{&tree};
    while (!stack.empty()) {
        const nlohmann::json& value = *stack.back();
        stack.pop_back();
        if (value.is_object()) {
            const auto binaryName = value.find(Key::binaryName);
            const auto uuid = value.find(Key::binaryUUID);
            // Name and id must be strings in the same object. If the id is missing there, the
            // search goes on to the object's children and the rest of the tree.
            if (binaryName != value.end() && binaryName->is_string() &&
                binaryName->get_ref<const std::string&>() == name && uuid != value.end() && uuid->is_string()) {
                return uuid->get<std::string>();
            }
        }
        if (value.is_structured()) {
            for (const auto& member : value) {
                // The last child pushed is the first one visited, so among siblings that match,
                // the last one wins.
                stack.push_back(&member);
            }
        }
    }
    return std::nullopt;
}

// Returns true when the report need not be sent again, and false when its file should stay for
// another try.
bool CrashReports::post(const std::string& body, const QueryItems& query) {
    platform::URLSession* session = nullptr;
    std::string base;
    {
        std::lock_guard lock(mutex_);
        // Both settings are copied under one lock, so a `configure` at the same moment cannot pair
        // the old session with the new address.
        session = session_;
        base = baseURL_;
    }
    std::string address = base;
    // Ensures a slash before the path: bases ending in "/api" and "/api/" both lead to
    // "/api/telemetry/crashes". An empty base gives an address without a scheme, which is turned
    // down below.
    if (address.empty() || address.back() != '/') {
        address += '/';
    }
    address += "telemetry/crashes";
    for (std::size_t i = 0; i < query.size(); ++i) {
        address += i == 0 ? '?' : '&';
        address +=
            platform::addingPercentEncoding(query[i].first) + "=" + platform::addingPercentEncoding(query[i].second);
    }
    const auto url = platform::URL::parse(address);
    // Returning false keeps the file, so it can still go out once a suitable address is
    // configured.
    if (!url || !mayCarryReports(*url)) {
        TovuLog::performance().error("Crash reports are not sent: the upload address is not https");
        return false;
    }
    platform::URLRequest request(*url);
    request.httpMethod = "POST";
    request.allHTTPHeaderFields.setValue("application/json", "Content-Type");
    request.httpBody = body;
    request.timeoutInterval = 60;
    try {
        const auto [data, response] = session->data(request);
        if (response.statusCode >= 200 && response.statusCode <= 299) {
            return true;
        }
        // These statuses reject the request itself, and the same body would meet the same answer.
        // Returning true lets `send` delete the report instead of posting it on each call. Other
        // statuses outside 200-299, such as 503, keep it.
        if (response.statusCode == 400 || response.statusCode == 413) {
            TovuLog::performance().error("Crash report refused with {}", response.statusCode);
            return true;
        }
        return false;
    } catch (const platform::URLError&) {
        return false;
    }
}

}  // namespace tovu
