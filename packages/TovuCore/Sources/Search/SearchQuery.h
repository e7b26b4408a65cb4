#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One search request as typed into a search field or handed over by an agent tool: free text,
// title terms, tags, exact tags, property filters, a path fragment and a scope. The full-text
// part becomes an FTS5 match expression in which every user word is quoted, so typed text can
// never become an FTS5 operator; the filters are applied by the index as bound SQL conditions.
struct SearchQuery {
    struct Term {
        std::string value;
        // The value came from a double-quoted phrase.
        bool isPhrase = false;
        friend bool operator==(const Term&, const Term&) = default;
    };

    struct PropertyFilter {
        struct Match {
            enum class Kind { equals, exists, empty };
            Kind kind = Kind::exists;
            // The value asked for; used by `equals` only.
            std::string value;

            static Match equals(std::string value) { return {Kind::equals, std::move(value)}; }
            static Match exists() { return {Kind::exists, {}}; }
            static Match empty() { return {Kind::empty, {}}; }
            friend bool operator==(const Match&, const Match&) = default;
        };
        std::string name;
        Match match;
        friend bool operator==(const PropertyFilter&, const PropertyFilter&) = default;
    };

    enum class Scope { links, reminders, tags };
    static constexpr std::array<Scope, 3> allScopes{Scope::links, Scope::reminders, Scope::tags};
    static std::string_view rawValue(Scope scope);
    // Exactly the three lower-case raw values.
    static std::optional<Scope> scopeFromRawValue(std::string_view raw);

    std::vector<Term> text{};
    std::vector<Term> title{};
    std::vector<std::string> tags{};
    std::vector<std::string> exactTags{};
    std::vector<PropertyFilter> properties{};
    std::optional<std::string> pathFragment{};
    std::optional<Scope> scope{};
    // The searched text ended inside a word that is still being typed.
    bool endsMidWord = false;
    // The free-text terms are alternatives rather than all required.
    bool matchesAnyText = false;
    // Two-word phrases offered as further alternatives.
    std::vector<std::string> adjacentPairs{};

    // Never fails: every text gives a query.
    static SearchQuery parse(std::string_view text);

    // Nothing when no text, title or tag term survives quoting; never an empty expression.
    std::optional<std::string> matchExpression() const;

    // A looser copy for a second attempt after the strict query found nothing: stop words
    // dropped, the remaining words as alternatives together with neighbouring pairs.
    std::optional<SearchQuery> relaxed() const;

    struct ScopeExtraction {
        Scope scope;
        std::string remainder;
        friend bool operator==(const ScopeExtraction&, const ScopeExtraction&) = default;
    };
    // Takes a completed scope word ("in:links") out of a search-field text; the last word is
    // never taken, as it may still be being typed.
    static std::optional<ScopeExtraction> extractingScope(std::string_view text);

    struct PropertyExtraction {
        std::string remainder;
        std::vector<PropertyFilter> filters;
        friend bool operator==(const PropertyExtraction&, const PropertyExtraction&) = default;
    };
    // Takes the bracketed property filters ("[status:done]") out of a text.
    static PropertyExtraction extractPropertyFilters(std::string_view text);

    bool isEmpty() const;
    bool filtersNotes() const;
    bool hasTextCriteria() const;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

}  // namespace tovu
