#include "TovuCore/AgentBridge/TovuMCPServer.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace tovu {

namespace {

const char* const defaultVersion = "2025-11-25";

const char* const askingParagraph =
    "Moving or copying a file from one vault to another, or writing into one vault what you read in another, asks "
    "the user first, as you make the change. So when the user asks for one, make it with the tools; do not ask in "
    "your reply. If they decline, the tool says so: tell them it was not made, and do not try another way.";
const char* const refusingParagraph =
    "Moving or copying a file from one vault to another, or writing into one vault what you read in another, is "
    "refused unless the user has chosen Always Allow for changes between vaults in Tovu. If a tool refuses, tell the "
    "user that, and do not try another way.";
const char* const declinedText =
    "Tovu does not carry notes between vaults for an outside agent unless the user has chosen Always Allow for "
    "changes between vaults, which Tovu's own chat offers when it asks. Nothing was written. Tell the user, and do "
    "not try it another way.";
const char* const instructionParagraphs[] = {
    "These tools reach the user's Tovu vaults: folders of Markdown notes on this Mac, also opened in the Tovu app "
    "and often in Obsidian.",
    "Use search_notes for a topic or question (Tovu's own ranked search, with tag:, title:, path: and "
    "[property:value] filters), search_text for exact text or a regular expression, and glob_files for file names. "
    "Once you know a path, use read_file. Never invent what a note says.",
    "Read a file before editing, copying, moving or deleting it, and pass the expected_revision read_file returned. "
    "If the file changed since, read it again and reconcile rather than overwriting newer work. Every change these "
    "tools make is kept as a version the user can restore in Tovu, and list_versions and restore_version reach "
    "those versions.",
    "Prefer creating a note or appending to one over replacing what is there. The notes are the user's own writing: "
    "match their voice. Name a note as a wikilink, such as [[Project Plan]], when you mention it.",
};

const std::set<std::string, std::less<>>& readOnlyTools = *new std::set<std::string, std::less<>>{
    "search_notes",    "search_text",       "glob_files",    "list_directory", "file_info",    "read_file",
    "read_attachment", "list_recent_notes", "list_versions", "read_version",   "diagram_guide"};
const std::set<std::string, std::less<>>& destructiveTools = *new std::set<std::string, std::less<>>{
    "edit_file", "write_file", "apply_file_changes", "move_file", "delete_file", "restore_version"};

bool isOffered(std::string_view name) {
    const auto& names = TovuMCPServer::toolNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The schema with every type list of one type and null written as that type alone: an absent
// member already means none, and some clients accept only a single type. Null is still taken.
MCPJSON singleTyped(const MCPJSON& schema) {
    if (const MCPJSON::Array* items = schema.array()) {
        MCPJSON::Array copied;
        for (const MCPJSON& item : *items) copied.push_back(singleTyped(item));
        return MCPJSON(std::move(copied));
    }
    const MCPJSON::Object* members = schema.object();
    if (members == nullptr) return schema;
    MCPJSON::Object copied;
    for (const auto& [key, value] : *members) {
        const MCPJSON::Array* types = key == "type" ? value.array() : nullptr;
        const MCPJSON null("null");
        if (types && types->size() == 2 && ((*types)[0] == null) != ((*types)[1] == null)) {
            copied.emplace(key, (*types)[0] == null ? (*types)[1] : (*types)[0]);
        } else {
            copied.emplace(key, singleTyped(value));
        }
    }
    return MCPJSON(std::move(copied));
}

// The cores this process may run on: as many calls as that run at once without waiting for
// each other.
std::size_t allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

MCPJSON message(MCPJSON::Object members) {
    members.emplace("jsonrpc", "2.0");
    return MCPJSON(std::move(members));
}

}  // namespace

const std::vector<std::string>& TovuMCPServer::supportedVersions() {
    static const std::vector<std::string>& versions =
        *new std::vector<std::string>{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

const std::vector<std::string>& TovuMCPServer::toolNames() {
    static const std::vector<std::string>& names = *new std::vector<std::string>{
        "search_notes",       "search_text",      "glob_files",        "list_directory", "file_info",
        "read_file",          "read_attachment",  "list_recent_notes", "list_versions",  "read_version",
        "restore_version",    "create_note",      "append_to_note",    "edit_file",      "write_file",
        "apply_file_changes", "create_directory", "copy_file",         "move_file",      "delete_file",
        "diagram_guide"};
    return names;
}

TovuMCPServer::TovuMCPServer(std::string version, std::function<bool()> allowsCrossVaultWithoutAsking,
                             std::function<void()> allowCrossVaultWithoutAsking, WorkspaceMaker makeWorkspace,
                             std::function<void(std::string_view)> send, Answered answered)
    : version_(std::move(version)),
      allowsCrossVaultWithoutAsking_(std::move(allowsCrossVaultWithoutAsking)),
      allowCrossVaultWithoutAsking_(std::move(allowCrossVaultWithoutAsking)),
      makeWorkspace_(std::move(makeWorkspace)),
      send_(std::move(send)),
      answered_(std::move(answered)),
      cores_(std::max<std::size_t>(2, allowedCores())) {}

TovuMCPServer::~TovuMCPServer() { finish(); }

void TovuMCPServer::receive(std::string_view line) {
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return;
    }
    std::optional<MCPJSON> parsed = MCPJSON::parse(line);
    if (!parsed || !parsed->isObject()) {
        replyError(MCPJSON(), -32700, "Parse error");
        return;
    }
    const MCPJSON* id = parsed->find("id");
    const MCPJSON* method = parsed->find("method");
    if (method != nullptr && method->stringRef() != nullptr) {
        const MCPJSON* params = parsed->find("params");
        if (id == nullptr) {
            if (*method->stringRef() == "notifications/cancelled" && params != nullptr) {
                cancelRequest(*params);
            }
            return;  // a notification
        }
        const std::string& name = *method->stringRef();
        auto request = std::make_shared<Request>();
        if (name == "tools/call") {
            const MCPJSON* tool = params ? params->find("name") : nullptr;
            request->readsOnly = tool && tool->stringRef() && readOnlyTools.count(*tool->stringRef()) > 0;
        }
        std::optional<std::string> key;
        // Initialize is never cancelled: the client cannot go on without its answer.
        if (name != "initialize") {
            key = id->jsonText();
            std::lock_guard lock(lock_);
            running_[*key] = request;
        }
        enqueue([this, name, params = params ? *params : MCPJSON(MCPJSON::Object{}), id = *id, request,
                 key = std::move(key)] {
            answer(name, params, id, *request);
            if (!key) return;
            std::lock_guard lock(lock_);
            const auto found = running_.find(*key);
            if (found != running_.end() && found->second == request) running_.erase(found);
        });
        return;
    }
    if (id == nullptr) {
        return;
    }
    std::shared_ptr<std::promise<std::optional<MCPJSON>>> waiting;
    {
        std::lock_guard lock(lock_);
        auto found = pending_.find(id->jsonText());
        if (found == pending_.end()) {
            return;
        }
        waiting = std::move(found->second);
        pending_.erase(found);
    }
    waiting->set_value((*parsed)["result"]);
}

void TovuMCPServer::cancelRequest(const MCPJSON& params) {
    const MCPJSON* requestID = params.find("requestId");
    if (requestID == nullptr) {
        return;
    }
    std::lock_guard lock(lock_);
    const auto found = running_.find(requestID->jsonText());
    if (found != running_.end()) {
        found->second->unanswered = true;
        found->second->cancellation.cancel();
    }
}

void TovuMCPServer::endOfInput() {
    {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, endOfInputGrace, [this] { return jobs_.empty() && busyWorkers_ == 0; });
        for (auto& [id, request] : running_) {
            if (request->readsOnly) {
                request->cancellation.cancel();
            }
        }
    }
    finish();
}

void TovuMCPServer::receiveUnreadableLine() { replyError(MCPJSON(), -32700, "Parse error"); }

void TovuMCPServer::enqueue(std::function<void()> job) {
    std::unique_lock lock(lock_);
    if (stopping_) {
        lock.unlock();
        job();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    jobs_.push_back({std::move(job), now});
    // A job that may start now gets a worker of its own unless one is already on its way to the
    // queue; one that must wait gets a watcher of its patience.
    const bool starts = busyWorkers_ + wakingWorkers_ < cores_;
    if (starts ? wakingWorkers_ < jobs_.size() : !watching_ && wakingWorkers_ == 0) {
        wakeWorker();
    }
}

bool TovuMCPServer::mayStartNext(std::chrono::steady_clock::time_point now) const {
    return !jobs_.empty() && (busyWorkers_ < cores_ || now - jobs_.front().queuedAt >= startPatience);
}

void TovuMCPServer::wakeWorker() {
    ++wakingWorkers_;
    // An idle worker counts as idle until it has woken: each wake-up is one worker's, so two jobs
    // that come at once are not both handed to the same one.
    if (idleWorkers_ > wakeups_) {
        ++wakeups_;
        jobsChanged_.notify_one();
    } else if (workers_.size() < maxWorkers) {
        workers_.emplace_back([this] { work(); });
    } else {
        --wakingWorkers_;  // every worker is busy: the first to finish takes the next job
    }
}

void TovuMCPServer::work() {
    std::unique_lock lock(lock_);
    --wakingWorkers_;
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if (mayStartNext(now)) {
            std::function<void()> job = std::move(jobs_.front().run);
            jobs_.pop_front();
            ++busyWorkers_;
            // The next waiting job needs a watcher too, or a worker if it may start.
            if (!jobs_.empty() && !watching_ && wakingWorkers_ == 0) wakeWorker();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A request that throws still ends; the tools themselves report failures as output.
            }
            job = nullptr;
            lock.lock();
            --busyWorkers_;
            if (busyWorkers_ == 0 && jobs_.empty()) {
                changed_.notify_all();
            }
            continue;
        }
        if (jobs_.empty() && stopping_) {
            return;
        }
        if (!jobs_.empty() && !watching_) {
            // Every core is taken: wait for the first job's patience to run out, unless a busy
            // worker takes it first.
            watching_ = true;
            watcherChanged_.wait_until(lock, jobs_.front().queuedAt + startPatience);
            watching_ = false;
            continue;
        }
        ++idleWorkers_;
        jobsChanged_.wait(lock, [this] { return stopping_ || wakeups_ > 0; });
        --idleWorkers_;
        if (wakeups_ > 0) {
            --wakeups_;
            --wakingWorkers_;
        }
    }
}

void TovuMCPServer::finish() {
    std::vector<std::shared_ptr<std::promise<std::optional<MCPJSON>>>> waiting;
    std::vector<std::thread> workers;
    {
        std::unique_lock lock(lock_);
        if (stopping_) {
            return;
        }
        finishing_ = true;
        for (auto& [key, promise] : pending_) {
            waiting.push_back(std::move(promise));
        }
        pending_.clear();
        lock.unlock();
        for (auto& promise : waiting) {
            promise->set_value(std::nullopt);
        }
        lock.lock();
        changed_.wait(lock, [this] { return jobs_.empty() && busyWorkers_ == 0; });
        stopping_ = true;
        jobsChanged_.notify_all();
        watcherChanged_.notify_all();
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // An approver's thread can outlive the call that asked (a cancelled call stops waiting for it):
    // the server goes only once none is still using it, and later ones decline without it.
    std::unique_lock hold(asking_->lock);
    asking_->alive = false;
}

void TovuMCPServer::answer(const std::string& method, const MCPJSON& params, const MCPJSON& id,
                           const Request& request) {
    // A request the client cancelled is not answered: not before its work, nor after it.
    const auto replying = [&](MCPJSON result) {
        if (request.unanswered) return false;
        reply(id, std::move(result));
        return true;
    };
    bool sent = false;
    if (method == "initialize") {
        sent = replying(initialize(params));
    } else if (method == "ping") {
        sent = replying(MCPJSON(MCPJSON::Object{}));
    } else if (method == "tools/list") {
        sent = replying(listTools());
    } else if (method == "tools/call") {
        sent = replying(callTool(params, id, request.cancellation));
    } else {
        replyError(id, -32601, "Method not found: " + method);
        sent = true;
    }
    if (sent && answered_) {
        answered_(method);
    }
}

MCPJSON TovuMCPServer::initialize(const MCPJSON& params) {
    const MCPJSON* offered = params.find("protocolVersion");
    std::string version = offered && offered->stringRef() ? *offered->stringRef() : defaultVersion;
    const auto& supported = supportedVersions();
    if (std::find(supported.begin(), supported.end(), version) == supported.end()) {
        version = defaultVersion;
    }
    Client client;
    const MCPJSON* capabilities = params.find("capabilities");
    client.canAskUser = capabilities != nullptr && capabilities->find("elicitation") != nullptr;
    const MCPJSON* info = params.find("clientInfo");
    const MCPJSON* name = info ? info->find("name") : nullptr;
    client.name = name && name->stringRef() ? *name->stringRef() : "an agent";

    std::optional<std::string> section;
    {
        std::lock_guard gate(workspaceGate_);
        Connection connection = makeConnection(client);
        section = connection.workspace->promptSection();
        std::lock_guard lock(lock_);
        client_ = client;
        connection_ = std::move(connection);
    }

    std::string instructions;
    for (const char* paragraph : instructionParagraphs) {
        instructions += (instructions.empty() ? "" : "\n\n") + std::string(paragraph);
    }
    if (section) {
        instructions += "\n\n" + *section;
    }
    return MCPJSON(MCPJSON::Object{
        {"protocolVersion", version},
        {"capabilities", MCPJSON::Object{{"tools", MCPJSON::Object{{"listChanged", false}}}}},
        {"serverInfo", MCPJSON::Object{{"name", "tovu"}, {"title", "Tovu"}, {"version", version_}}},
        {"instructions", instructions},
    });
}

TovuMCPServer::Connection TovuMCPServer::makeConnection(const std::optional<Client>& client) {
    const bool canAsk = client && client->canAskUser;
    Connection connection;
    connection.workspace = makeWorkspace_(canAsk ? askingParagraph : refusingParagraph);
    connection.conversation = std::make_shared<AgentConversationContext>(
        approver(client), canAsk ? std::nullopt : std::optional<std::string>(declinedText));
    return connection;
}

TovuMCPServer::Connection TovuMCPServer::currentConnection() {
    {
        std::lock_guard lock(lock_);
        if (connection_) {
            return *connection_;
        }
    }
    std::lock_guard gate(workspaceGate_);
    {
        std::lock_guard lock(lock_);
        if (connection_) {
            return *connection_;  // made meanwhile by another request
        }
    }
    Connection connection = makeConnection(std::nullopt);
    std::lock_guard lock(lock_);
    connection_ = connection;
    return connection;
}

MCPJSON TovuMCPServer::listTools() {
    Connection connection = currentConnection();
    MCPJSON::Array tools;
    for (const AgentToolDefinition& definition : connection.workspace->definitions()) {
        if (!isOffered(definition.name)) {
            continue;
        }
        std::optional<MCPJSON> schema = MCPJSON::parse(definition.parameters);
        tools.push_back(MCPJSON(MCPJSON::Object{
            {"name", definition.name},
            {"title", title(definition.name)},
            {"description", definition.description},
            {"inputSchema", schema ? singleTyped(*schema) : MCPJSON(MCPJSON::Object{{"type", "object"}})},
            {"annotations", annotations(definition.name)},
        }));
    }
    return MCPJSON(MCPJSON::Object{{"tools", std::move(tools)}});
}

MCPJSON TovuMCPServer::callTool(const MCPJSON& params, const MCPJSON& id,
                                const platform::CancellationToken& cancellation) {
    const MCPJSON* name = params.find("name");
    if (name == nullptr || name->stringRef() == nullptr || !isOffered(*name->stringRef())) {
        std::string called = name && name->stringRef() ? *name->stringRef() : "that";
        return toolResult("tool_error: there is no tool called " + called, {});
    }
    const MCPJSON* arguments = params.find("arguments");
    AgentToolCall call;
    call.id = id.jsonText();
    call.name = *name->stringRef();
    call.arguments = arguments ? arguments->jsonText() : "{}";
    Connection connection = currentConnection();
    platform::Uuid::Bytes turn = turnBase_.bytes();
    const std::uint64_t number = nextTurn_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t index = 0; index < 7; ++index) {
        turn[turn.size() - 1 - index] ^= static_cast<std::uint8_t>(number >> (8 * index));
    }
    AgentToolOutput output =
        connection.workspace->run(call, platform::Uuid(turn), *connection.conversation, cancellation);
    return toolResult(output.content, std::move(output.attachments));
}

AgentConversationContext::Approver TovuMCPServer::approver(const std::optional<Client>& client) {
    const bool canAsk = client && client->canAskUser;
    // The context lives with the connection, which the server outlives, but the approver runs on a
    // thread of the context's that may outlive the call: it uses `this` only under a shared hold of
    // the asking gate, while the server is alive (finish() waits the holds out).
    return [this, canAsk, asking = asking_](const AgentChangeRequest& request,
                                            const platform::CancellationToken& cancellation) {
        std::shared_lock hold(asking->lock);
        if (!asking->alive) {
            return AgentChangeDecision::decline;
        }
        if (allowsCrossVaultWithoutAsking_ && allowsCrossVaultWithoutAsking_()) {
            return AgentChangeDecision::allow;
        }
        if (!canAsk) {
            return AgentChangeDecision::decline;
        }
        AgentChangeDecision decision = ask(request, cancellation);
        if (decision == AgentChangeDecision::allowAlways && allowCrossVaultWithoutAsking_) {
            allowCrossVaultWithoutAsking_();
        }
        return decision;
    };
}

AgentChangeDecision TovuMCPServer::ask(const AgentChangeRequest& request,
                                       const platform::CancellationToken& cancellation) {
    std::string text = request.summary;
    if (request.reason) {
        text += "\n\n" + *request.reason;
    }
    MCPJSON params(MCPJSON::Object{
        {"message", text},
        {"requestedSchema",
         MCPJSON::Object{{"type", "object"},
                         {"properties", MCPJSON::Object{{"alwaysAllow",
                                                         MCPJSON::Object{
                                                             {"type", "boolean"},
                                                             {"title", "Always allow changes between vaults"},
                                                             {"default", false},
                                                         }}}}}},
    });
    std::optional<MCPJSON> answer = sendRequest("elicitation/create", std::move(params), cancellation);
    if (!answer) {
        return AgentChangeDecision::decline;
    }
    const MCPJSON* action = answer->find("action");
    if (action == nullptr || action->stringRef() == nullptr || *action->stringRef() != "accept") {
        return AgentChangeDecision::decline;
    }
    const MCPJSON* content = answer->find("content");
    const MCPJSON* always = content ? content->find("alwaysAllow") : nullptr;
    return always && always->boolean() == true ? AgentChangeDecision::allowAlways : AgentChangeDecision::allow;
}

std::optional<MCPJSON> TovuMCPServer::sendRequest(const std::string& method, MCPJSON params,
                                                  const platform::CancellationToken& cancellation) {
    auto waiting = std::make_shared<std::promise<std::optional<MCPJSON>>>();
    std::future<std::optional<MCPJSON>> answer = waiting->get_future();
    std::string id;
    {
        std::lock_guard lock(lock_);
        if (finishing_) {
            return std::nullopt;
        }
        id = "tovu-" + std::to_string(nextRequestNumber_++);
        pending_.emplace(MCPJSON(id).jsonText(), waiting);
    }
    if (!write(message({{"id", id}, {"method", method}, {"params", std::move(params)}}))) {
        std::lock_guard lock(lock_);
        pending_.erase(MCPJSON(id).jsonText());
        return std::nullopt;
    }
    // The token cannot wake this wait, so it looks every few milliseconds. The question of a call
    // that was cancelled is withdrawn, at the client too: nobody waits for its answer any more.
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (!cancellation.isCancelled()) {
            continue;
        }
        bool withdrawn = false;
        {
            std::lock_guard lock(lock_);
            withdrawn = pending_.erase(MCPJSON(id).jsonText()) > 0;
        }
        // Otherwise the answer, or the end's, is being given: the wait ends with it.
        if (withdrawn) {
            write(message({{"method", "notifications/cancelled"},
                           {"params", MCPJSON::Object{{"requestId", id}, {"reason", "The call was cancelled."}}}}));
            return std::nullopt;
        }
    }
    return answer.get();
}

void TovuMCPServer::reply(const MCPJSON& id, MCPJSON result) {
    // Moved in, not listed in braces: an initializer list would copy a result of many megabytes.
    MCPJSON::Object members{{"id", id}};
    members.emplace("result", std::move(result));
    if (write(message(std::move(members)))) {
        return;
    }
    // A reply must go out, or the client waits for it for good.
    write(message({{"id", id}, {"result", toolResult("tool_error: the result could not be written as JSON.", {})}}));
}

void TovuMCPServer::replyError(const MCPJSON& id, int code, const std::string& text) {
    write(message({{"id", id}, {"error", MCPJSON::Object{{"code", code}, {"message", text}}}}));
}

bool TovuMCPServer::write(const MCPJSON& value) {
    std::optional<std::string> text = MCPJSON::encodedLine(value);
    if (!text) {
        return false;
    }
    std::lock_guard lock(sendLock_);
    send_(*text);
    return true;
}

std::string TovuMCPServer::title(std::string_view toolName) {
    std::string text;
    std::size_t start = 0;
    while (start <= toolName.size()) {
        std::size_t end = toolName.find('_', start);
        std::string_view piece = toolName.substr(start, end == std::string_view::npos ? end : end - start);
        if (!piece.empty()) {
            text += (text.empty() ? "" : " ") + std::string(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (!text.empty()) {
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

MCPJSON TovuMCPServer::annotations(std::string_view toolName) {
    const bool readOnly = readOnlyTools.count(toolName) > 0;
    MCPJSON::Object members{{"readOnlyHint", readOnly}, {"openWorldHint", false}};
    if (!readOnly) {
        members.emplace("destructiveHint", destructiveTools.count(toolName) > 0);
    }
    return MCPJSON(std::move(members));
}

MCPJSON TovuMCPServer::toolResult(const std::string& text, std::vector<AgentAttachment> attachments) {
    // Members holding Base64 are moved in one by one: an object listed in braces copies each of
    // its members, and a file's text would be held two or three times over.
    MCPJSON::Array content;
    content.push_back(MCPJSON(MCPJSON::Object{{"type", "text"}, {"text", text}}));
    for (AgentAttachment& attachment : attachments) {
        if (!attachment.data) {
            continue;
        }
        std::string data = platform::base64Encode(*attachment.data);
        attachment.data.reset();
        if (attachment.kind == AgentAttachment::Kind::image) {
            MCPJSON::Object image{{"type", "image"}, {"mimeType", attachment.mimeType}};
            image.emplace("data", std::move(data));
            content.emplace_back(std::move(image));
        } else {
            MCPJSON::Object resource{{"uri", "tovu:///" + platform::addingPathPercentEncoding(attachment.path)},
                                     {"mimeType", attachment.mimeType}};
            resource.emplace("blob", std::move(data));
            MCPJSON::Object item{{"type", "resource"}};
            item.emplace("resource", std::move(resource));
            content.emplace_back(std::move(item));
        }
    }
    MCPJSON::Object result{{"isError", text.starts_with("tool_error:")}};
    result.emplace("content", std::move(content));
    return MCPJSON(std::move(result));
}

}  // namespace tovu
