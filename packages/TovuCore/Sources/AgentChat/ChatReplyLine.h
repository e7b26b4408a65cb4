#pragma once

#include <string>
#include <string_view>

namespace tovu {

// A Markdown reply as one line of plain text for the chat strip above a note: each line without
// its leading block mark (one heading mark, bullet, quotation mark or list number), task box,
// link syntax and emphasis markers; rule and table-divider lines dropped; the rest joined with
// spaces. Pure; any thread. A pattern step that runs past its time limit is skipped, leaving that
// line as the earlier steps made it.
namespace ChatReplyLine {

std::string from(std::string_view text);

}  // namespace ChatReplyLine
}  // namespace tovu
