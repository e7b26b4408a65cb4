/*
 * Holds one callback for the process, empty until set and called on the thread that passes the
 * step. It is never destroyed, so late steps still find it.
 */
#include "TovuCore/AgentFiles/AgentSteps.h"

#include <utility>

namespace tovu::detail {
namespace {
std::function<void(std::string_view)>& observer() {
    static auto* function = new std::function<void(std::string_view)>();
    return *function;
}
}  // namespace

void setAgentStepObserver(std::function<void(std::string_view)> function) { observer() = std::move(function); }

void agentStep(std::string_view step) {
    if (const auto& function = observer()) function(step);
}

}  // namespace tovu::detail
