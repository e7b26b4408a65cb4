/*
 * Sends model requests to the Responses endpoint that fits the credential and returns the reply
 * text. Both complete() overloads pass a lambda to withCredentialRules(), which supplies the
 * credential for the attempt; send() then loads the whole answer, while stream() hands out text as
 * lines arrive. Both build their request with requestBody() and jsonRequest(), and turn a status
 * outside 200 to 299 into an LLMError through httpError(). isTransient() and waitBeforeRetry()
 * hold the rules for repeating an attempt. State of a single attempt lives in local variables, not
 * in the client.
 */
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/ServedModel.h"
#include "TovuCore/LLM/LLMText.h"
#include "TovuCore/LLM/LLMTransfer.h"
#include "TovuCore/LLM/ResponsesStreamParser.h"
#include "TovuCore/LLM/TovuService.h"
#include "TovuCore/OpenAI/ResponsesTurn.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace tovu {

namespace {

using platform::publicValue;

// Works on the text of the address: any trailing slashes go, then exactly one is put before the
// component, so a path already in the base is kept.
std::string appendingComponent(const platform::URL& base, std::string_view component) {
    std::string text = base.absoluteString();
    while (text.ends_with('/')) text.pop_back();
    return text + "/" + std::string(component);
}

// CLOCK_BOOTTIME never jumps when the wall clock is set and keeps counting while the machine is
// suspended. Only differences between two readings mean anything.
double bootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "Retry-After" as a finite number of seconds, at least 0; an HTTP date or anything else is none.
std::optional<double> retryAfterSeconds(const platform::HTTPURLResponse* response) {
    if (!response) return std::nullopt;
    const auto value = response->allHeaderFields.value("Retry-After");
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "2.5" gives 2.5, while "12 s" stops before the end and
    // gives none. from_chars also accepts "inf" and "nan", hence the finite check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

// The number of entries is also the number of pauses available: up to three, of 1, 3 and 8
// seconds, 12 seconds in all.
const std::vector<double>& OpenAIResponsesClient::transientRetryDelays() {
    static const std::vector<double>& delays = *new std::vector<double>{1, 3, 8};
    return delays;
}

// Built once, on first use, and kept for the life of the process. If uname() fails, the version
// stays empty and the machine reads "unknown".
const std::string& OpenAIResponsesClient::codexUserAgent() {
    static const std::string& agent = *new std::string([] {
        utsname names{};
        std::string system = "Linux", version, machine = "unknown";
        if (uname(&names) == 0) {
            system = names.sysname;
            machine = names.machine;
            // The leading "major.minor.patch" of the release.
            const std::string_view release = names.release;
            std::size_t end = 0;
            int dots = 0;
            // Stops at the first character that is neither a digit nor one of the first two dots.
            // "6.8.0-45-generic" gives "6.8.0" and "6.8-rc1" gives "6.8"; a dot left at the end is
            // removed below.
            while (end < release.size() &&
                   (std::isdigit(static_cast<unsigned char>(release[end])) || (release[end] == '.' && dots < 2))) {
                if (release[end] == '.') ++dots;
                ++end;
            }
            version = std::string(release.substr(0, end));
            while (version.ends_with('.')) version.pop_back();
        }
        return "codex_cli_rs/0.144.1 (" + system + " " + version + "; " + machine + ") Tovu";
    }());
    return agent;
}

OpenAIResponsesClient::OpenAIResponsesClient(std::shared_ptr<OpenAICredentialProvider> credentials,
                                             platform::URLSession& session, std::vector<double> retryDelays,
                                             OpenAIEndpoints endpoints, Pause pause)
    : credentials_(std::move(credentials)),
      session_(&session),
      retryDelays_(std::move(retryDelays)),
      endpoints_(std::move(endpoints)),
      pause_(std::move(pause)) {}

// Waits until a fixed deadline instead of adding up slices, so late wake-ups do not accumulate and
// time spent suspended counts as waited. A negative duration is treated as zero, but cancellation
// is still checked once.
void OpenAIResponsesClient::bootClockPause(double seconds, const platform::CancellationToken& cancellation) {
    const double deadline = bootSeconds() + std::max(0.0, seconds);
    for (;;) {
        cancellation.throwIfCancelled();
        const double left = deadline - bootSeconds();
        if (left <= 0) return;
        // Short slices, so that a cancel ends the pause at once.
        const double slice = std::min(left, 0.02);
        timespec duration{static_cast<time_t>(slice), static_cast<long>((slice - std::floor(slice)) * 1e9)};
        // The result can be ignored: if a signal ends the sleep early, the loop measures the time
        // left and sleeps again.
        clock_nanosleep(CLOCK_BOOTTIME, 0, &duration, nullptr);
    }
}

// Chooses address, headers and timeout by the kind of credential. The accessors return null for
// the kinds they do not match, so the last branch is left for the hosted service's token. A new
// kind of credential needs its own branch ahead of it.
platform::URLRequest OpenAIResponsesClient::baseRequest(const OpenAICredential& credential,
                                                        const OpenAIEndpoints& endpoints) {
    platform::URLRequest request;
    auto& headers = request.allHTTPHeaderFields;
    request.timeoutInterval = 60;
    if (const auto* tokens = credential.tokens()) {
        request.url = platform::URL::parse(appendingComponent(endpoints.chatGPTBaseURL, "responses"));
        headers.setValue("Bearer " + tokens->accessToken, "Authorization");
        if (!tokens->accountID.empty()) headers.setValue(tokens->accountID, "Chatgpt-Account-Id");
        headers.setValue("codex_cli_rs", "Originator");
        headers.setValue(codexUserAgent(), "User-Agent");
        // A fresh id is drawn for each request, so a repeated attempt carries a different one.
        std::string sessionID = platform::Uuid::random().uuidString();
        std::transform(sessionID.begin(), sessionID.end(), sessionID.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        headers.setValue(sessionID, "Session_id");
        headers.setValue("text/event-stream", "Accept");
    } else if (const auto* key = credential.apiKeyValue()) {
        request.url = platform::URL::parse(appendingComponent(endpoints.apiBaseURL, "responses"));
        headers.setValue("Bearer " + key->key, "Authorization");
        headers.setValue("application/json", "Accept");
    } else if (const auto* host = credential.customHostValue()) {
        request.url = platform::URL::parse(appendingComponent(host->baseURL, "responses"));
        // A custom host gets five times the 60 seconds set above.
        request.timeoutInterval = 300;
        // The key is optional for a custom host; without one no Authorization header is sent.
        if (host->key) headers.setValue("Bearer " + *host->key, "Authorization");
        headers.setValue("application/json", "Accept");
    } else {
        request.url = platform::URL::parse(appendingComponent(endpoints.tovuServiceBaseURL, "intelligence/responses"));
        headers.setValue("Bearer " + credential.tovuValue()->token, "Authorization");
        headers.setValue("application/json", "Accept");
    }
    return request;
}

// The depth of the braces decides the JSON shape. "input" and "content" are each an array holding
// one object; with one pair of braces fewer, either would become a bare object.
nlohmann::json OpenAIResponsesClient::requestBody(const LLMRequest& request, bool streaming) {
    return {
        {"model", request.model},
        {"instructions", request.instructions},
        {"input",
         {{{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", request.input}}}}}}},
        {"stream", streaming},
        {"store", false},
    };
}

// Adds method, content type and body to the base request. dump() throws on strings that are not
// valid UTF-8, so such input fails here, before anything is sent.
platform::URLRequest OpenAIResponsesClient::jsonRequest(const OpenAICredential& credential,
                                                        const nlohmann::json& body) const {
    platform::URLRequest request = baseRequest(credential, endpoints_);
    request.httpMethod = "POST";
    request.allHTTPHeaderFields.setValue("application/json", "Content-Type");
    // nlohmann's objects keep their keys sorted, so the text is written with sorted keys.
    request.httpBody = body.dump();
    return request;
}

// Looks for a message in order: error.message, then a top-level "detail", then the start of the
// raw body. {"error": {"message": "Bad model"}} gives "Bad model", and a plain text page gives its
// first 400 bytes.
std::string OpenAIResponsesClient::errorMessage(std::string_view body) {
    try {
        const nlohmann::json json = platform::parseJson(body);
        if (json.is_object()) {
            if (const auto error = json.find("error"); error != json.end() && error->is_object()) {
                if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
                    return message->get<std::string>();
                }
            }
            if (const auto detail = json.find("detail"); detail != json.end() && detail->is_string()) {
                return detail->get<std::string>();
            }
        }
    } catch (const platform::JsonError&) {
    }
    const std::string_view head = body.substr(0, 400);
    // The cut counts bytes and can fall inside a character, so the piece is used only if it is
    // still well-formed UTF-8.
    return platform::isWellFormedUTF8(head) ? std::string(head) : std::string();
}

// The order of checks sets the meaning: 401 and 403 are credential problems whatever the body
// says, and 429 splits in two. The remaining statuses become upstream errors, which is the one
// LLMError case that isTransient() considers for a retry.
LLMError OpenAIResponsesClient::httpError(int status, std::string_view body,
                                          const platform::HTTPURLResponse* response) {
    if (status == 401 || status == 403) return LLMError::unauthorized();
    if (status == 429) {
        // A used-up allowance does not pass by waiting a moment, so it is kept apart from an
        // ordinary rate limit and carries a message for the user instead of a delay.
        if (TovuServiceErrorBody::field("code", body) == "allowance_exhausted") {
            return LLMError::allowanceExhausted(TovuServiceErrorBody::field("message", body)
                                                    .value_or("Tovu Intelligence has reached its free limit for now. "
                                                              "Try again later, or add your own OpenAI key in "
                                                              "Settings."));
        }
        return LLMError::rateLimited(retryAfterSeconds(response));
    }
    return LLMError::upstream(status, errorMessage(body));
}

// Only failures listed here count as passing. Rate limits, rejected credentials, empty replies and
// cancellation all return false, as does an upstream status such as 400 or 501.
bool OpenAIResponsesClient::isTransient(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& urlError) {
        switch (urlError.errorCode()) {
            case -1001:
            case -1003:
            case -1004:
            case -1005:
            case -1006:
            case -1008:
            case -1009:
            case -1200:
                return true;
            default:
                return false;
        }
    } catch (const LLMError& llmError) {
        if (llmError.errorCase() != LLMError::Case::upstream) return false;
        const auto status = llmError.status();
        return status == 500 || status == 502 || status == 503 || status == 504;
    } catch (...) {
        return false;
    }
}

// Gives only the kind of error, plus the numeric code for a URLError, so message text from a
// server does not enter the retry log line.
std::string OpenAIResponsesClient::describeForLog(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& urlError) {
        return "URLError " + std::to_string(urlError.errorCode());
    } catch (const LLMError&) {
        return "LLMError";
    } catch (const platform::CancellationError&) {
        return "CancellationError";
    } catch (...) {
        return "Error";
    }
}

void OpenAIResponsesClient::logFallback(bool agentTurn) {
    if (agentTurn) {
        TovuLog::llm().info("ChatGPT agent turn quota-limited, retrying with API key");
    } else {
        TovuLog::llm().info("ChatGPT request quota-limited, retrying with API key");
    }
}

// `retry` counts from zero and must be below the size of retryDelays_, as the index is not
// checked. With the default delays, retry 0 pauses 1 second and is logged as retry 1.
void OpenAIResponsesClient::waitBeforeRetry(std::size_t retry, const std::exception_ptr& error,
                                            const platform::CancellationToken& cancellation) const {
    const double pause = retryDelays_[retry];
    TovuLog::llm().info("Model request failed in transit, retry {} after {}s: {}", retry + 1,
                        static_cast<std::int64_t>(pause), publicValue(describeForLog(error)));
    // The pause takes the exact delay, while the log line above cuts it to whole seconds: 1.5 is
    // logged as 1. The pause is a replaceable function and receives the token so that it can end
    // early.
    pause_(pause, cancellation);
}

std::string OpenAIResponsesClient::send(const LLMRequest& request, const OpenAICredential& credential,
                                        const platform::CancellationToken& cancellation) const {
    // With ChatGPT credentials the request asks for an event stream even though the caller wants
    // one text. The flag must agree in three places: the body, the choice of parser and the lookup
    // of the served model.
    const bool streamed = credential.isChatGPT();
    const platform::URLRequest urlRequest = jsonRequest(credential, requestBody(request, streamed));
    const std::string endpoint = urlRequest.url ? urlRequest.url->absoluteString() : "";
    TovuLog::llm().info("Responses request: model={} endpoint={} credential={} inputChars={}",
                        publicValue(request.model), publicValue(endpoint),
                        publicValue(std::string(credential.kindDescription())), characterCount(request.input));
    const auto start = std::chrono::steady_clock::now();
    // The lambda lets the answer be initialized in one step with logging around it. A transport
    // error is logged and rethrown unchanged, so that isTransient() can still recognize its code.
    LLMTransfer::Answer answer = [&] {
        try {
            return LLMTransfer::load(*session_, urlRequest, cancellation);
        } catch (const platform::URLError& error) {
            TovuLog::llm().error("Responses transport failure: {}", publicValue(std::string(error.what())));
            throw;
        }
    }();
    const int status = answer.response.statusCode;
    // Any status from 200 to 299 is a success; the others are logged with a shortened body and
    // thrown before any parsing.
    if (status < 200 || status > 299) {
        TovuLog::llm().error("Responses failed: status={} model={} elapsed={} body={}", status,
                             publicValue(request.model), publicValue(elapsedText(start)),
                             publicValue(TovuLog::snippet(answer.body, 600)));
        throw httpError(status, answer.body, &answer.response);
    }
    TovuLog::llm().info("Responses succeeded: status={} elapsed={} bytes={}", status, publicValue(elapsedText(start)),
                        answer.body.size());
    std::string text;
    try {
        text = streamed ? ResponsesStreamParser::aggregate(answer.body)
                        : ResponsesStreamParser::textFromCompletedResponse(answer.body);
    } catch (const LLMError& error) {
        TovuLog::llm().error("Responses parse failure: {}", publicValue(std::string(error.what())));
        throw;
    }
    // Noted before the check for empty text, so the served model is recorded even when the reply
    // turns out to be empty.
    ServedModel::note(ResponsesStreamParser::servedModel(answer.body, streamed));
    if (text.empty()) throw LLMError::emptyResponse();
    return text;
}

// Returns the full text at the end, in addition to the pieces passed to the listener. The request
// asks for a stream whatever the kind of credential.
std::string OpenAIResponsesClient::stream(const LLMRequest& request, const OpenAICredential& credential,
                                          const TextDeltaListener& onTextDelta, StreamProgress& progress,
                                          const platform::CancellationToken& cancellation) const {
    const platform::URLRequest urlRequest = jsonRequest(credential, requestBody(request, true));
    TovuLog::llm().info("Responses stream: model={} credential={} inputChars={}", publicValue(request.model),
                        publicValue(std::string(credential.kindDescription())), characterCount(request.input));
    // Collects the events of this one attempt; a repeated attempt starts with a new accumulator
    // and so never mixes in earlier text.
    ResponsesStreamParser::Accumulator accumulator;
    const auto answer = LLMTransfer::stream(*session_, urlRequest, cancellation, [&](std::string_view line) {
        const auto piece = accumulator.consume(line);
        // Lines that bring no text are consumed without a call, so the listener never receives an
        // empty piece.
        if (piece && !piece->empty()) {
            // Marked before the listener runs, so the mark stands even if the listener throws.
            progress.markDelivered();
            onTextDelta(*piece);
        }
    });
    const int status = answer.response.statusCode;
    // The status is examined once the transfer has ended, and before finish(), so a refused
    // request is reported by its status and not as an empty reply.
    if (status < 200 || status > 299) {
        TovuLog::llm().error("Responses stream failed: status={} body={}", status,
                             publicValue(TovuLog::snippet(answer.body, 600)));
        throw httpError(status, answer.body, &answer.response);
    }
    const auto turn = accumulator.finish();
    ServedModel::note(turn.servedModel);
    if (turn.text.empty()) throw LLMError::emptyResponse();
    return turn.text;
}

// The progress object goes unused, because send() hands nothing to the caller until the entire
// reply has been parsed.
std::string OpenAIResponsesClient::complete(const LLMRequest& request,
                                            const platform::CancellationToken& cancellation) {
    return withCredentialRules<std::string>(cancellation, [&](const OpenAICredential& credential, StreamProgress&) {
        return send(request, credential, cancellation);
    });
}

// The lambda captures by reference, so it may run only while this call lasts. The progress object
// is passed through to stream(), which marks it at the first piece of text.
std::string OpenAIResponsesClient::complete(const LLMRequest& request, const TextDeltaListener& onTextDelta,
                                            const platform::CancellationToken& cancellation) {
    return withCredentialRules<std::string>(cancellation,
                                            [&](const OpenAICredential& credential, StreamProgress& progress) {
                                                return stream(request, credential, onTextDelta, progress, cancellation);
                                            });
}

}  // namespace tovu
