#include "TovuMarkdown/Highlighting/HighlightNodePattern.h"

#include <string>

namespace tovu {
namespace {

// One node of a pattern as written: a named type, an anonymous one (a quoted string), or a
// wildcard ("(_)" named nodes, "_" any node).
struct Alternative {
    enum class Form { named, anonymous, namedWildcard, anyWildcard };
    Form form = Form::named;
    std::string type;
    std::vector<uint32_t> captures;
};

struct Written {
    std::vector<Alternative> alternatives;
    std::vector<uint32_t> captures;
    std::string field;
    std::vector<Written> sibling;  // at most one, a leaf
    bool siblingBefore = false;
};

class Reader {
public:
    Reader(std::string_view text, const std::function<std::optional<uint32_t>(std::string_view)>& captureIndex)
        : text_(text), captureIndex_(captureIndex) {}

    // The chain of the whole text, outermost first; none for anything else.
    std::optional<std::vector<Written>> chain() {
        std::vector<Written> steps;
        if (!item(steps, true)) return std::nullopt;
        skipBlank();
        if (at_ != text_.size()) return std::nullopt;
        return steps;
    }

private:
    static bool isNameUnit(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    }

    void skipBlank() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
            } else if (c == ';') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }

    char peek() {
        skipBlank();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    std::string name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isNameUnit(text_[at_])) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    // A quoted string after its opening quote, with tree-sitter's escapes.
    std::optional<std::string> quoted() {
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char escaped = text_[at_++];
            switch (escaped) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case '0':
                    out.push_back('\0');
                    break;
                case '\\':
                case '"':
                    out.push_back(escaped);
                    break;
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // "(#...)" after its opening parenthesis, up to its closing one.
    bool skipPredicate() {
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == ')') return true;
            if (c == '"' && !quoted()) return false;
            if (c == '(' || c == '[') return false;
        }
        return false;
    }

    // Captures after an item; false on a quantifier, which the cursor keeps.
    bool captures(std::vector<uint32_t>& into) {
        while (true) {
            const char c = peek();
            if (c == '*' || c == '+' || c == '?') return false;
            if (c != '@') return true;
            ++at_;
            const auto index = captureIndex_(name());
            if (!index) return false;
            into.push_back(*index);
        }
    }

    // A leaf: "(type)", "(_)", "\"text\"" or "_", without children.
    std::optional<Alternative> leaf() {
        Alternative made;
        const char c = peek();
        if (c == '"') {
            ++at_;
            auto type = quoted();
            if (!type) return std::nullopt;
            made.form = Alternative::Form::anonymous;
            made.type = std::move(*type);
        } else if (c == '_') {
            ++at_;
            if (at_ < text_.size() && isNameUnit(text_[at_])) return std::nullopt;
            made.form = Alternative::Form::anyWildcard;
        } else if (c == '(') {
            ++at_;
            if (!nodeName(made)) return std::nullopt;
            if (peek() != ')') return std::nullopt;
            ++at_;
        } else {
            return std::nullopt;
        }
        return made;
    }

    // The type after a node's opening parenthesis.
    bool nodeName(Alternative& made) {
        skipBlank();
        std::string type = name();
        if (type.empty() || type == "ERROR" || type == "MISSING") return false;
        if (at_ < text_.size() && text_[at_] == '/') return false;  // a supertype
        if (type == "_") {
            made.form = Alternative::Form::namedWildcard;
        } else {
            if (type.front() == '#') return false;
            made.form = Alternative::Form::named;
            made.type = std::move(type);
        }
        return true;
    }

    // One pattern item and the chain below it, appended to `steps`. `top` allows a group with
    // predicates around the item.
    bool item(std::vector<Written>& steps, bool top) {
        const char c = peek();
        if (c == '[') {
            ++at_;
            Written step;
            while (peek() != ']') {
                if (at_ >= text_.size()) return false;
                auto alternative = leaf();
                if (!alternative || !captures(alternative->captures)) return false;
                step.alternatives.push_back(std::move(*alternative));
            }
            ++at_;
            if (step.alternatives.empty() || !captures(step.captures)) return false;
            steps.push_back(std::move(step));
            return true;
        }
        if (c == '"' || c == '_') {
            Written step;
            auto alternative = leaf();
            if (!alternative) return false;
            step.alternatives.push_back(std::move(*alternative));
            if (!captures(step.captures)) return false;
            steps.push_back(std::move(step));
            return true;
        }
        if (c != '(') return false;
        ++at_;
        const char next = peek();
        if (next == '(' || next == '[' || next == '"') {
            // A group: one item with its predicates.
            if (!top) return false;
            bool seen = false;
            while (peek() != ')') {
                if (at_ >= text_.size()) return false;
                if (text_.substr(at_, 2) == "(#") {
                    at_ += 2;
                    if (!skipPredicate()) return false;
                    continue;
                }
                if (seen || !item(steps, false)) return false;
                seen = true;
            }
            ++at_;
            // Captures of a group would capture a sequence of siblings.
            return seen && peek() != '@' && peek() != '*' && peek() != '+' && peek() != '?';
        }
        Written step;
        Alternative alternative;
        if (!nodeName(alternative)) return false;
        step.alternatives.push_back(std::move(alternative));
        std::vector<std::vector<Written>> children;
        while (peek() != ')') {
            if (at_ >= text_.size()) return false;
            const char inside = text_[at_];
            if (text_.substr(at_, 2) == "(#") {
                at_ += 2;
                if (!skipPredicate()) return false;
                continue;
            }
            if (children.size() == 2) return false;  // a third child pattern
            std::string field;
            if (inside != '(' && inside != '[' && inside != '"' && inside != '_') {
                // "field: item"; an anchor, a negated field or anything else is the cursor's.
                field = name();
                if (field.empty() || at_ >= text_.size() || text_[at_] != ':') return false;
                ++at_;
            }
            std::vector<Written> child;
            if (!item(child, false)) return false;
            child.front().field = std::move(field);
            children.push_back(std::move(child));
        }
        ++at_;
        if (!captures(step.captures)) return false;
        if (children.size() == 2) {
            // The chain goes on through the child with children of its own (or the first); the
            // other must be a leaf.
            const bool secondLeads = children[1].size() > 1;
            auto& sibling = children[secondLeads ? 0 : 1];
            if (sibling.size() > 1 || !sibling.front().sibling.empty()) return false;
            step.sibling.push_back(std::move(sibling.front()));
            step.siblingBefore = secondLeads;
            if (secondLeads) std::swap(children[0], children[1]);
            children.pop_back();
        }
        steps.push_back(std::move(step));
        if (!children.empty())
            for (auto& child : children.front()) steps.push_back(std::move(child));
        return true;
    }

    std::string_view text_;
    const std::function<std::optional<uint32_t>(std::string_view)>& captureIndex_;
    std::size_t at_ = 0;
};

bool matchesSymbol(const Alternative& alternative, const TSLanguage* language, TSSymbol symbol) {
    const TSSymbolType type = ts_language_symbol_type(language, symbol);
    switch (alternative.form) {
        case Alternative::Form::anyWildcard:
            return type != TSSymbolTypeAuxiliary;
        case Alternative::Form::namedWildcard:
            return type == TSSymbolTypeRegular;
        case Alternative::Form::named:
        case Alternative::Form::anonymous: {
            const bool named = alternative.form == Alternative::Form::named;
            if (type != (named ? TSSymbolTypeRegular : TSSymbolTypeAnonymous)) return false;
            const char* name = ts_language_symbol_name(language, symbol);
            return name && alternative.type == name;
        }
    }
    return false;
}

}  // namespace

std::optional<HighlightNodePattern> HighlightNodePattern::parse(
    std::string_view text, const TSLanguage* language,
    const std::function<std::optional<uint32_t>(std::string_view)>& captureIndex) {
    if (!language) return std::nullopt;
    Reader reader(text, captureIndex);
    auto written = reader.chain();
    if (!written || written->empty()) return std::nullopt;
    const uint32_t symbolCount = ts_language_symbol_count(language);
    // What a written node must be, by symbol; none when no node can be that or two alternatives
    // could both match one node.
    const auto made = [&](Written& written, Node& node) {
        if (!written.field.empty()) {
            node.field = ts_language_field_id_for_name(language, written.field.data(),
                                                       static_cast<uint32_t>(written.field.size()));
            if (node.field == 0) return false;
        }
        if (written.alternatives.size() > 1000) return false;
        node.alternativeBySymbol.assign(symbolCount, -1);
        bool any = false;
        for (TSSymbol symbol = 0; symbol < symbolCount; ++symbol) {
            for (std::size_t i = 0; i < written.alternatives.size(); ++i) {
                if (!matchesSymbol(written.alternatives[i], language, symbol)) continue;
                // A node matching two alternatives makes two matches: the cursor's to count.
                if (node.alternativeBySymbol[symbol] >= 0) return false;
                node.alternativeBySymbol[symbol] = static_cast<int16_t>(i);
                any = true;
            }
        }
        if (!any) return false;
        for (auto& alternative : written.alternatives)
            node.alternativeCaptures.push_back(std::move(alternative.captures));
        node.captures = std::move(written.captures);
        return true;
    };
    HighlightNodePattern pattern;
    for (auto& step : *written) {
        Step next;
        if (!made(step, next)) return std::nullopt;
        if (!step.sibling.empty()) {
            Node sibling;
            if (!made(step.sibling.front(), sibling)) return std::nullopt;
            next.sibling = std::move(sibling);
            next.siblingBefore = step.siblingBefore;
        }
        pattern.steps.push_back(std::move(next));
    }
    return pattern;
}

}  // namespace tovu
