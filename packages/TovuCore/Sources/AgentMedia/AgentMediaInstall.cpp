/*
 * Pairs the PDF reader with a lambda that moves a picture's or document's bytes into the
 * attachment loader without copying them.
 */
#include "TovuCore/AgentMedia/AgentMediaInstall.h"

#include "TovuCore/AgentMedia/AgentAttachmentImages.h"
#include "TovuCore/AgentMedia/PDFTextReader.h"

namespace tovu::AgentMedia {

AgentMediaReading reading() {
    return {PDFTextReader::reading(), [](const std::string& path, std::string data) {
                return AgentAttachmentLoader::attachment(path, std::move(data));
            }};
}

}  // namespace tovu::AgentMedia
