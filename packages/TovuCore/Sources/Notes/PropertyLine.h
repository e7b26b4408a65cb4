#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/PropertyTypes.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"

#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// The one-line summary of a note's properties shown above its text: a few values per property
// with links, dates and check boxes recognised, the tags apart, and a count of the front-matter
// lines it cannot show.
struct PropertyLine {
    static constexpr std::size_t listLimit = 3;
    // For whoever draws the line; the model never shortens text.
    static constexpr std::size_t textLimit = 32;
    // Names (lower-cased) that other parts of the note view show.
    static const std::set<std::string>& keysDrawnElsewhere();

    struct TextToken {
        std::string text;
        friend bool operator==(const TextToken&, const TextToken&) = default;
    };
    struct NoteToken {
        std::string target;
        std::string label;
        friend bool operator==(const NoteToken&, const NoteToken&) = default;
    };
    struct WebToken {
        platform::URL url;
        std::string label;
        friend bool operator==(const WebToken&, const WebToken&) = default;
    };
    struct MailToken {
        std::string address;
        friend bool operator==(const MailToken&, const MailToken&) = default;
    };
    using Token = std::variant<TextToken, NoteToken, WebToken, MailToken>;

    struct Tokens {
        std::vector<Token> tokens;
        // Values left out.
        std::size_t more = 0;
        friend bool operator==(const Tokens&, const Tokens&) = default;
    };
    struct DateValue {
        Date date;
        bool includesTime = false;
        friend bool operator==(const DateValue&, const DateValue&) = default;
    };
    struct Checkbox {
        bool isChecked = false;
        friend bool operator==(const Checkbox&, const Checkbox&) = default;
    };
    using Value = std::variant<Tokens, DateValue, Checkbox>;

    struct Item {
        std::string name;
        NoteFrontMatter::ValueKind kind = NoteFrontMatter::ValueKind::text;
        Value value;
        // Every shown value, joined with ", ".
        std::string fullText;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items;
    std::vector<std::string> tags;
    std::size_t unshownLineCount = 0;

    static PropertyLine make(const NoteFrontMatter& frontMatter, std::string_view noteTitle,
                             const PropertyTypes& types);
    static Token token(std::string_view value);

    bool isEmpty() const { return items.empty() && tags.empty() && unshownLineCount == 0; }

    friend bool operator==(const PropertyLine&, const PropertyLine&) = default;
};

}  // namespace tovu
