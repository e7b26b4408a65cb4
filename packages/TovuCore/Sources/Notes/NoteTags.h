#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A note's tags: those of its "tags" and "tag" properties, then those written inline in its
// body, each once regardless of letter case, first spelling kept. (`union` is a keyword in C++.)
namespace NoteTags {
std::vector<std::string> unionOf(const std::vector<std::string>& frontMatter,
                                 const std::vector<std::string>& inlineTags);
std::vector<std::string> all(std::string_view markdown, const std::vector<std::string>& inlineTags);
}  // namespace NoteTags

}  // namespace tovu
