#pragma once

#include "TovuCore/AgentChat/AgentStack.h"

// What a program that links the agent's media readers binds for its sessions' agents
// (AgentBindings::media): PDFs read as text through PDFTextReader, pictures prepared for the model
// through AgentAttachmentLoader::attachment.
namespace tovu::AgentMedia {

AgentMediaReading reading();

}  // namespace tovu::AgentMedia
