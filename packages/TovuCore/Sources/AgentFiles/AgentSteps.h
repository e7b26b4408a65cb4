#pragma once

#include <functional>
#include <string_view>

namespace tovu::detail {

// Told the name of each durable step of an agent change as it passes ("journal.saved",
// "store.exchanged", "writer.committed", ...), so that crash tests can kill a probe process at a
// chosen step. Nothing is told by default; set it before any change starts.
void setAgentStepObserver(std::function<void(std::string_view)> observer);
void agentStep(std::string_view step);

}  // namespace tovu::detail
