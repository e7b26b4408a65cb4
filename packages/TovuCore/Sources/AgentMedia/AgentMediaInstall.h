#pragma once

// What a program that links the agent's media readers does once, before its vault sessions make
// their agents: PDFs read as text through PDFTextReader, pictures prepared for the model through
// AgentAttachmentLoader::attachment (setSessionAgentMedia). Agents made before keep what they had.
namespace tovu {

void installAgentMedia();

}  // namespace tovu
