#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The raw front matter of a note: the lines between its two "---" delimiter lines. Every view of
// it is computed from the raw text on each call, and what the reader does not understand stays
// in the raw text untouched, so that editing one property leaves every other line as written.
class NoteFrontMatter {
public:
    enum class ValueKind { text, list, number, checkbox, date, dateTime, tags, aliases };
    static constexpr std::array<ValueKind, 8> allValueKinds{ValueKind::text,     ValueKind::list,   ValueKind::number,
                                                            ValueKind::checkbox, ValueKind::date,   ValueKind::dateTime,
                                                            ValueKind::tags,     ValueKind::aliases};
    static std::string_view rawValue(ValueKind kind);
    static std::optional<ValueKind> valueKindFromRawValue(std::string_view rawValue);
    // The kind's name in ".obsidian/types.json".
    static std::string_view obsidianName(ValueKind kind);
    // Any letter case: "DateTime" gives dateTime, "multitext" gives list.
    static std::optional<ValueKind> valueKindFromObsidianName(std::string_view name);
    static bool holdsList(ValueKind kind);

    struct Property {
        std::string name;
        // A scalar's value text with its quotes; a block scalar's assembled text; empty for a
        // block list.
        std::string rawValue;
        ValueKind valueKind = ValueKind::text;
        std::optional<std::vector<std::string>> listValues;
        bool isBlockText = false;

        const std::string& id() const { return name; }
        bool isList() const { return listValues.has_value(); }
        // "null" or "~" in any letter case, outside block text.
        bool isNull() const;
        std::string displayValue() const;
        std::vector<std::string> items() const;
        // What an editor field shows, in the form setting(_:to:kind:) reads back.
        std::string editorValue() const;

        friend bool operator==(const Property&, const Property&) = default;
    };

    // A property and where it lies: the half-open range of line indices it occupies.
    struct ParsedProperty {
        Property property;
        std::size_t firstLine = 0;
        std::size_t endLine = 0;
        bool usesBlockList = false;
    };

    // Words that a plain key or scalar may not be (compared lower-cased).
    static constexpr std::array<std::string_view, 8> reservedScalars{"true", "false", "null", "yes",
                                                                     "no",   "on",    "off",  "~"};

    NoteFrontMatter() = default;
    explicit NoteFrontMatter(std::string rawContent) : rawContent_(std::move(rawContent)) {}

    const std::string& rawContent() const { return rawContent_; }

    // Reading.
    std::vector<Property> properties() const;
    std::vector<ParsedProperty> parsedProperties() const;
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool containsProperty(std::string_view name) const;
    bool isEmpty() const;
    std::vector<std::string> linkTargets() const;
    static std::vector<std::string> links(const std::vector<std::string>& body, const NoteFrontMatter& frontMatter);
    std::vector<std::string> linesNotShownAsProperties() const;
    // The values of "tags" and "tag" in any letter case, scalars split into words.
    std::vector<std::string> tags() const;

    // Editing: each answers a new front matter.
    NoteFrontMatter setting(std::string_view name, std::string_view value, ValueKind kind) const;
    NoteFrontMatter settingList(std::string_view name, const std::vector<std::string>& list) const;
    NoteFrontMatter removing(std::string_view name) const;
    // Nothing when the new name is invalid, already present, or the old name is absent.
    std::optional<NoteFrontMatter> renaming(std::string_view oldName, std::string_view newName) const;
    static bool isValidName(std::string_view name);
    NoteFrontMatter replacingRawContent(std::string_view rawContent) const;
    // Rewrites one property's value in the form another kind writes; unchanged when it does not apply.
    NoteFrontMatter converting(std::string_view name, ValueKind kind) const;

    // The block with its delimiter lines, or the empty text for a blank front matter.
    std::string rendered() const;

    friend bool operator==(const NoteFrontMatter&, const NoteFrontMatter&) = default;

private:
    std::string rawContent_;
};

}  // namespace tovu
