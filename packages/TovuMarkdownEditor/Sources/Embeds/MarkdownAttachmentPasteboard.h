#pragma once

#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuPlatform/base/Date.h"
#include "TovuUI/Pasteboard/Pasteboard.h"

#include <string>
#include <vector>

namespace tovu {

// The attachments a paste into a note brings.
//
// Contract:
// - Files first: each file:// address of the pasteboard that names a regular file (symbolic
//   links followed) becomes a file attachment named by its last component, in pasteboard order;
//   folders, devices and what does not exist are skipped, other addresses ignored.
// - Without files, a picture: PNG bytes as they are, else TIFF decoded and encoded as PNG, named
//   "Pasted image yyyy-MM-dd at HH.mm.ss.png" in local time (two pastes in one second share it).
// - Anything else, or a picture that does not decode, gives nothing.
namespace MarkdownAttachmentPasteboard {

std::vector<MarkdownAttachment> read(const ui::Pasteboard& pasteboard, Date now = Date::now());
// In the current locale and time zone.
std::string defaultName(Date now);

}  // namespace MarkdownAttachmentPasteboard

}  // namespace tovu
