#pragma once

#include "TovuCore/AgentTools/AgentAttachmentLoader.h"

#include <string>

namespace tovu::AgentAttachmentLoader {

// The attachment of a supported file's bytes, as AgentAttachmentLoader.h describes: documents as
// files, pictures passed on or re-encoded through libvips. Throws LoadError.
AgentAttachment attachment(const std::string& path, std::string data);

}  // namespace tovu::AgentAttachmentLoader
