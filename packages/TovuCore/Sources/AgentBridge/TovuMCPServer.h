#pragma once

#include "TovuCore/AgentBridge/MCPJSON.h"
#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/AgentWorkspace.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovu {

// The MCP server through which outside agent programs use 21 of the agent's vault tools: JSON-RPC
// 2.0, one JSON object per line. It reads and writes no stream: the host hands it each received
// line and a function that delivers one outgoing line.
//
// Contract:
// - receive() runs on the host's reader thread and never waits for a tool: it parses the line,
//   answers a parse error, hands a request to a worker of the server's own, or delivers an answer
//   to one of the server's requests. Lines of white space only are ignored; a notification is
//   ignored, but for "notifications/cancelled"; only -32700 ("Parse error", id null) and -32601
//   ("Method not found: <method>") are ever sent as errors, tool failures being results with
//   "isError" true.
// - "notifications/cancelled" with the "requestId" of a request not yet answered (initialize
//   aside) cancels the token its tool runs with, so that the tool's work stops, and no answer is
//   sent for that request, also when the work was already done. Other requests go on.
// - Requests run on at most maxWorkers threads (not the shared pool: a call may wait minutes for
//   the user's answer to an elicitation); later ones wait in order. As many start at once as the
//   process has cores; one more starts only when a request has waited startPatience, so that a
//   call held up (waiting for the user, a slow disk, a long search) never holds up the others for
//   longer, while a stream of quick calls is run by as many threads as can run, each going from
//   one to the next without sleeping in between. Answers may leave in another order than the
//   requests came. A request's id is echoed as it came, an integer with its exact digits.
// - send gets one whole message (its JSON and a line feed) per call, never two at once. Text that
//   is not valid UTF-8 goes out with U+FFFD in its place; a result that still cannot be encoded is
//   answered as a "tool_error:" result, never dropped.
// - The workspace is made by initialize (again on every initialize) or on the first tools request,
//   behind a gate of its own: requests wait for it while receive() goes on.
// - A change between vaults asks the client ("elicitation/create", ids "tovu-1", "tovu-2", …) when
//   it said it can ask; otherwise, and unless the standing choice allows it, it is declined. The
//   asking worker blocks until the answer comes, finish() is called or the call is cancelled; a
//   cancelled call's question is withdrawn with "notifications/cancelled" for its id.
// - finish() (once) answers every pending question with no answer (a decline), waits for every
//   running request to write its reply, joins the workers and waits for the approvers still using
//   the server (a cancelled call does not wait for its own). After it, questions are declined
//   without being sent. The destructor calls it.
// - endOfInput() (once, when the host's input ends) gives the requests under way endOfInputGrace
//   to answer; then it cancels the tokens of those that only read (the read-only tools, ping,
//   tools/list), whose answers still go (a cancelled tool says so), and finish()es. So a long
//   search stops and the host can end soon after, while a change asked for is made and answered
//   however long it takes (its tool was started; it does not stop half-way).
class TovuMCPServer {
public:
    struct Client {
        std::string name;
        bool canAskUser = false;
        friend bool operator==(const Client&, const Client&) = default;
    };

    using WorkspaceMaker = std::function<std::shared_ptr<AgentWorkspace>(const std::string& crossVaultInstructions)>;
    // Told, on the worker that answered, once the answer to a request has been sent, with the
    // request's method.
    using Answered = std::function<void(std::string_view method)>;

    static constexpr std::size_t maxWorkers = 32;
    static constexpr std::chrono::milliseconds startPatience{3};
    static constexpr std::chrono::milliseconds endOfInputGrace{500};
    static const std::vector<std::string>& supportedVersions();
    // The tools offered, in the order of the table.
    static const std::vector<std::string>& toolNames();

    TovuMCPServer(std::string version, std::function<bool()> allowsCrossVaultWithoutAsking,
                  std::function<void()> allowCrossVaultWithoutAsking, WorkspaceMaker makeWorkspace,
                  std::function<void(std::string_view)> send, Answered answered = {});
    ~TovuMCPServer();
    TovuMCPServer(const TovuMCPServer&) = delete;
    TovuMCPServer& operator=(const TovuMCPServer&) = delete;

    void receive(std::string_view line);
    // For a line the host could not take whole (longer than it reads): answered as one that does
    // not parse.
    void receiveUnreadableLine();
    void finish();
    void endOfInput();

    // "append_to_note" → "Append to note".
    static std::string title(std::string_view toolName);
    static MCPJSON annotations(std::string_view toolName);
    // Takes the attachments so that each one's bytes go as soon as their Base64 text is made.
    static MCPJSON toolResult(const std::string& text, std::vector<AgentAttachment> attachments);

private:
    struct Connection {
        std::shared_ptr<AgentWorkspace> workspace;
        std::shared_ptr<AgentConversationContext> conversation;
    };

    // A request not yet answered: the token its tool runs with.
    struct Request {
        platform::CancellationToken cancellation;
        // Cancelled by the client: its answer is not sent.
        std::atomic<bool> unanswered = false;
        // Nothing but reading: stopped at the end of input.
        bool readsOnly = true;
    };

    void answer(const std::string& method, const MCPJSON& params, const MCPJSON& id, const Request& request);
    void cancelRequest(const MCPJSON& params);
    MCPJSON initialize(const MCPJSON& params);
    MCPJSON listTools();
    MCPJSON callTool(const MCPJSON& params, const MCPJSON& id, const platform::CancellationToken& cancellation);
    Connection currentConnection();
    Connection makeConnection(const std::optional<Client>& client);
    AgentConversationContext::Approver approver(const std::optional<Client>& client);
    AgentChangeDecision ask(const AgentChangeRequest& request, const platform::CancellationToken& cancellation);
    // The client's answer; none once finish() is called or the token is cancelled (the request is
    // then withdrawn with "notifications/cancelled").
    std::optional<MCPJSON> sendRequest(const std::string& method, MCPJSON params,
                                       const platform::CancellationToken& cancellation);
    void reply(const MCPJSON& id, MCPJSON result);
    void replyError(const MCPJSON& id, int code, const std::string& message);
    bool write(const MCPJSON& message);
    void enqueue(std::function<void()> job);
    void work();

    const std::string version_;
    const std::function<bool()> allowsCrossVaultWithoutAsking_;
    const std::function<void()> allowCrossVaultWithoutAsking_;
    const WorkspaceMaker makeWorkspace_;
    const std::function<void(std::string_view)> send_;
    const Answered answered_;

    // Each call's turn is this process's random identifier with the call's number in its last
    // seven bytes: unique within the process and apart from other processes' as a random one is,
    // without asking the system's random source on every call.
    const platform::Uuid turnBase_ = platform::Uuid::random();
    std::atomic<std::uint64_t> nextTurn_{0};

    // Held shared by each approver while it uses the server, and whole by finish() to end that.
    struct AskingGate {
        std::shared_mutex lock;
        bool alive = true;
    };
    const std::shared_ptr<AskingGate> asking_ = std::make_shared<AskingGate>();

    std::mutex sendLock_;       // one message at a time
    std::mutex workspaceGate_;  // held while a workspace is made

    std::mutex lock_;  // everything below
    // An idle worker waits for a job or the end; one job wakes one worker, not all of them.
    std::condition_variable jobsChanged_;
    // The end waits for the last busy worker.
    std::condition_variable changed_;
    std::optional<Client> client_;
    std::optional<Connection> connection_;
    std::int64_t nextRequestNumber_ = 1;
    std::map<std::string, std::shared_ptr<std::promise<std::optional<MCPJSON>>>> pending_;
    // By the request's id as JSON text; a later request with the same id takes the place.
    std::map<std::string, std::shared_ptr<Request>> running_;
    struct Job {
        std::function<void()> run;
        std::chrono::steady_clock::time_point queuedAt;
    };
    // True when a worker should take the next job now: fewer run than there are cores, or the
    // job has waited its patience.
    bool mayStartNext(std::chrono::steady_clock::time_point now) const;
    // Gets one more worker going, an idle one or a new one (lock held).
    void wakeWorker();
    std::deque<Job> jobs_;
    std::vector<std::thread> workers_;
    // Workers' count by what they do: waiting for a job, about to look for one (woken or new),
    // running one, or watching the waiting jobs' patience (at most one).
    std::size_t idleWorkers_ = 0;
    std::size_t wakingWorkers_ = 0;
    std::size_t busyWorkers_ = 0;
    bool watching_ = false;
    // Woken idle workers, each taking one off.
    std::size_t wakeups_ = 0;
    std::condition_variable watcherChanged_;
    const std::size_t cores_;
    bool finishing_ = false;
    bool stopping_ = false;
};

}  // namespace tovu
