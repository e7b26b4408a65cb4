#include "TovuCore/AgentMedia/AgentMediaInstall.h"

#include "TovuCore/Agent/AgentStack.h"
#include "TovuCore/AgentMedia/AgentAttachmentImages.h"
#include "TovuCore/AgentMedia/PDFTextReader.h"

namespace tovu {

void installAgentMedia() {
    setSessionAgentMedia({PDFTextReader::reading(), [](const std::string& path, std::string data) {
                              return AgentAttachmentLoader::attachment(path, std::move(data));
                          }});
}

}  // namespace tovu
