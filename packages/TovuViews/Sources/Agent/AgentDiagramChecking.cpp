#include "TovuViews/Agent/AgentDiagramChecking.h"

#include "TovuCore/Agent/AgentStack.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"

namespace tovu {

void installAgentDiagramChecker() {
    setSessionAgentDiagramChecker(
        [](const std::string& source) { return MarkdownDiagramStore::check(source, agentDiagramWidth); });
}

}  // namespace tovu
