/*
 * Answers each diagram check through the Markdown diagram store, laid out at the agent's fixed
 * width.
 */
#include "TovuViews/Agent/AgentDiagramChecking.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"

namespace tovu {

AgentToolbox::DiagramChecker agentDiagramChecker() {
    return [](const std::string& source) { return MarkdownDiagramStore::check(source, agentDiagramWidth); };
}

}  // namespace tovu
