#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"

#include <cstddef>

// The bundle's bytes, placed by the assembler from the file the build made.
asm(".section .rodata\n"
    ".balign 16\n"
    "tovuMarkdownMathBundleStart:\n"
    ".incbin \"" TOVU_MATH_BUNDLE
    "\"\n"
    "tovuMarkdownMathBundleEnd:\n"
    ".previous\n");
extern "C" const char tovuMarkdownMathBundleStart[];
extern "C" const char tovuMarkdownMathBundleEnd[];

namespace tovu {

std::string_view markdownMathBundle() {
    return {tovuMarkdownMathBundleStart,
            static_cast<std::size_t>(tovuMarkdownMathBundleEnd - tovuMarkdownMathBundleStart)};
}

}  // namespace tovu
