#pragma once

#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <string>
#include <vector>

namespace tovu::testing {

// A span written on one line, so a table of expected spans reads like the text it describes:
// "kind(payload) location+length content location+length markers [..] ~" (~ when tentative).
std::string spanText(const MarkdownSpan& span);
std::vector<std::string> spanTexts(const std::vector<MarkdownSpan>& spans);
// Only the kind, payload and the text the span covers.
std::string spanSummary(const MarkdownSpan& span, std::u16string_view text);
std::vector<std::string> spanSummaries(const std::vector<MarkdownSpan>& spans, std::u16string_view text);

}  // namespace tovu::testing
