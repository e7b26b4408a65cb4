#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"

#include <string>
#include <vector>

namespace tovu {

// What one agent tool returns: the text the model reads (a failure begins "tool_error: ") and the
// files that go to the model with it, which only read_attachment fills. It lives between the tool
// box, the workspace and the session and has no JSON form.
struct AgentToolOutput {
    std::string content;
    std::vector<AgentAttachment> attachments;

    friend bool operator==(const AgentToolOutput&, const AgentToolOutput&) = default;
};

}  // namespace tovu
