/*
 * Condenses an agent conversation in two steps. First the messages before the last user message
 * are grouped into exchanges, each opened by a user message and closed by the next one; then the
 * newest of these are picked until a budget is used up. The last question is left out of the
 * exchanges because it is fetched separately.
 */
#include "TovuCore/Intelligence/AgentHistory.h"

#include "TovuPlatform/text/Graphemes.h"

#include <map>

namespace tovu::AgentHistory {

namespace {

std::int64_t length(std::string_view text) { return static_cast<std::int64_t>(platform::graphemeCount(text)); }

std::string prefix(std::string_view text, std::int64_t count) {
    return std::string(platform::graphemePrefix(text, static_cast<std::size_t>(std::max<std::int64_t>(count, 0))));
}

}  // namespace

std::optional<std::string> lastQuestion(const std::vector<AgentMessage>& messages) {
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (const auto* user = std::get_if<AgentMessage::User>(&message->value)) {
            return user->text;
        }
    }
    return std::nullopt;
}

std::vector<Exchange> exchanges(const std::vector<AgentMessage>& messages) {
    auto end = messages.end();
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (std::holds_alternative<AgentMessage::User>(message->value)) {
            // The base of a reverse iterator points one past its element, so stepping back gives
            // the user message itself, which is thereby excluded. Without a user message the end
            // stays put, but then no exchange is ever opened and the result is empty.
            end = std::prev(message.base());
            break;
        }
    }
    std::vector<Exchange> result;
    std::optional<Exchange> current;
    // Calls are remembered by identifier until their results arrive, across exchanges too. A
    // repeated identifier stands for the latest call, and a result with no known call is skipped.
    std::map<std::string, AgentToolCall> calls;
    const auto finish = [&] {
        // An exchange without answer text is dropped together with its tool outputs.
        if (current && !current->answer.empty()) {
            result.push_back(std::move(*current));
        }
        current.reset();
    };
    for (auto message = messages.begin(); message != end; ++message) {
        if (const auto* user = std::get_if<AgentMessage::User>(&message->value)) {
            finish();
            current = Exchange{user->text, {}, {}};
        } else if (const auto* assistant = std::get_if<AgentMessage::Assistant>(&message->value)) {
            for (const auto& call : assistant->toolCalls) {
                calls.insert_or_assign(call.id, call);
            }
            if (assistant->text && !assistant->text->empty() && current) {
                current->answer =
                    current->answer.empty() ? *assistant->text : current->answer + "\n\n" + *assistant->text;
            }
        } else if (const auto* result = std::get_if<AgentMessage::ToolResult>(&message->value)) {
            const auto call = calls.find(result->callID);
            if (call != calls.end() && current) {
                current->tools.emplace_back(call->second, result->content);
            }
        }
    }
    // The last exchange has no later user message in the range to close it.
    finish();
    return result;
}

std::vector<Exchange> newest(const std::vector<Exchange>& exchanges, std::int64_t budget) {
    std::vector<Exchange> kept;
    std::int64_t used = 0;
    const auto markerLength = length(truncationMarker);
    for (auto exchange = exchanges.rbegin(); exchange != exchanges.rend(); ++exchange) {
        const auto size = length(exchange->question) + length(exchange->answer);
        // Stops at the first exchange that does not fit, even if an older one is short enough, so
        // the kept ones are an unbroken run. If the newest is too long, nothing is kept.
        if (used + size > budget) {
            break;
        }
        Exchange chosen{exchange->question, exchange->answer, {}};
        used += size;
        if (kept.empty() && !exchange->tools.empty()) {
            // With a budget of 1000, 200 characters of question and answer and four tools, each
            // output may take 200. A longer one keeps 132 characters and the marker of 68. When
            // the share is no larger than the marker, the output is cut without one.
            const auto allowance = (budget - used) / static_cast<std::int64_t>(exchange->tools.size());
            for (const auto& [call, output] : exchange->tools) {
                std::string shown = output;
                if (length(output) > allowance) {
                    shown = markerLength < allowance
                                ? prefix(output, allowance - markerLength) + std::string(truncationMarker)
                                : prefix(output, allowance);
                }
                chosen.tools.emplace_back(call, std::move(shown));
            }
            // Counts what was really shown, so that room left by short outputs goes to older
            // exchanges.
            for (const auto& tool : chosen.tools) {
                used += length(tool.second);
            }
        }
        kept.push_back(std::move(chosen));
    }
    // Collected newest first, so reading backwards restores the order of the conversation.
    return {std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend())};
}

}  // namespace tovu::AgentHistory
