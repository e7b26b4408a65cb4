#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace tovu {

// The kind of one coloured stretch of fenced code. The keyword lexer makes only the first five;
// the last four come from tree-sitter.
enum class MarkdownCodeTokenKind { keyword, type, string, number, comment, function, property, constant, attribute };

namespace MarkdownCodeTokenKinds {
inline constexpr std::array<MarkdownCodeTokenKind, 9> allCases{
    MarkdownCodeTokenKind::keyword,  MarkdownCodeTokenKind::type,     MarkdownCodeTokenKind::string,
    MarkdownCodeTokenKind::number,   MarkdownCodeTokenKind::comment,  MarkdownCodeTokenKind::function,
    MarkdownCodeTokenKind::property, MarkdownCodeTokenKind::constant, MarkdownCodeTokenKind::attribute};
// The case's name ("keyword", "type", ...).
std::string_view name(MarkdownCodeTokenKind kind);
}  // namespace MarkdownCodeTokenKinds

// One coloured stretch of fenced code; the range counts UTF-16 units of the whole text that was
// highlighted, not of the code block. Equal when kind and range are equal.
struct MarkdownCodeToken {
    MarkdownCodeTokenKind kind = MarkdownCodeTokenKind::keyword;
    platform::Utf16Range range;

    friend bool operator==(const MarkdownCodeToken&, const MarkdownCodeToken&) = default;
};

}  // namespace tovu

template <>
struct std::hash<tovu::MarkdownCodeToken> {
    std::size_t operator()(const tovu::MarkdownCodeToken& token) const noexcept {
        std::size_t value = std::hash<int64_t>()(token.range.location);
        value = value * 1000003u ^ std::hash<int64_t>()(token.range.length);
        return value * 31u + static_cast<std::size_t>(token.kind);
    }
};
