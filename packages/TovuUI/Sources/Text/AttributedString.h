#pragma once

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Text/Attributes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {

using platform::Utf16Range;

// One stretch of text whose units all carry the same attributes.
struct AttributeRun {
    std::int64_t length = 0;
    std::shared_ptr<const Attributes> attributes;
};

// Text with attributes, as a value: what an edit inserts and what a storage hands out. Runs are
// kept coalesced (no two neighbours with equal attributes) and cover the text exactly.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const std::u16string& text, const Attributes& attributes = {});

    const std::u16string& string() const { return text_; }
    std::int64_t length() const { return static_cast<std::int64_t>(text_.size()); }
    const std::vector<AttributeRun>& runs() const { return runs_; }

    void append(std::u16string_view text, const Attributes& attributes);
    void append(std::u16string_view text, std::shared_ptr<const Attributes> attributes);
    void append(const AttributedString& other);

    // The attributes at a unit (clamped into the text), and the run's range.
    Attributes attributes(std::int64_t index, Utf16Range* effectiveRange = nullptr) const;

    friend bool operator==(const AttributedString& a, const AttributedString& b);

private:
    std::u16string text_;
    std::vector<AttributeRun> runs_;
};

bool sameAttributes(const std::shared_ptr<const Attributes>& a, const std::shared_ptr<const Attributes>& b);

}  // namespace tovu::ui
