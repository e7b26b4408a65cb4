#pragma once

#include <string_view>

namespace tovu {

// The formula renderer's script (MathJax with this program's entry function), carried in the
// program: UTF-8 text, the same bytes for the life of the process.
std::string_view markdownMathBundle();

}  // namespace tovu
