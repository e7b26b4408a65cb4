#include "TovuMarkdown/Highlighting/AnchoredPattern.h"

#include <string>

namespace tovu {
namespace {

constexpr char16_t firstPrintable = 0x20;
constexpr char16_t lastPrintable = 0x7e;

bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Units that stand for themselves outside a bracket set.
bool isPlainLiteral(char c) {
    return isAlphanumeric(c) || std::string_view("_-/'\"#@!,;=%<>:~& ").find(c) != std::string_view::npos;
}

// Units that stand for themselves inside a bracket set: ICU's set syntax gives "[", "&", "-",
// "$", "{", "}", ":", "^" and spaces meanings of their own, which are left to the engine.
bool isSetLiteral(char c) {
    return isAlphanumeric(c) || std::string_view("_*/.'\"#@!,;=%<>+?|()").find(c) != std::string_view::npos;
}

bool isEscapablePunctuation(char c) {
    return c >= firstPrintable && c <= lastPrintable && !isAlphanumeric(c) && c != ' ';
}

std::bitset<128> digits() {
    std::bitset<128> set;
    for (char c = '0'; c <= '9'; ++c) set.set(static_cast<unsigned char>(c));
    return set;
}

std::bitset<128> printable() {
    std::bitset<128> set;
    for (char16_t c = firstPrintable; c <= lastPrintable; ++c) set.set(c);
    return set;
}

}  // namespace

std::optional<AnchoredPattern> AnchoredPattern::parse(std::string_view pattern) {
    if (!pattern.starts_with('^')) return std::nullopt;
    std::size_t at = 1;
    AnchoredPattern made;
    if (pattern.size() > at && pattern.back() == '$' && (pattern.size() < 2 || pattern[pattern.size() - 2] != '\\')) {
        made.toEnd_ = true;
        pattern.remove_suffix(1);
    }
    Steps before;
    std::optional<std::vector<std::string>> group;
    Steps after;
    const auto steps = [&]() -> Steps& { return group ? after : before; };
    while (at < pattern.size()) {
        const char c = pattern[at];
        std::bitset<128> units;
        if (c == '(') {
            if (group) return std::nullopt;
            const std::size_t close = pattern.find(')', at);
            if (close == std::string_view::npos) return std::nullopt;
            group.emplace(1);
            for (std::size_t i = at + 1; i < close; ++i) {
                if (pattern[i] == '|') {
                    group->emplace_back();
                } else if (isPlainLiteral(pattern[i])) {
                    group->back() += pattern[i];
                } else {
                    return std::nullopt;
                }
            }
            at = close + 1;
            // A quantified group is left to the engine.
            if (at < pattern.size() && std::string_view("*+?{").find(pattern[at]) != std::string_view::npos)
                return std::nullopt;
            continue;
        }
        if (c == '[') {
            std::size_t i = at + 1;
            const bool negated = i < pattern.size() && pattern[i] == '^';
            if (negated) ++i;
            bool closed = false;
            bool empty = true;
            while (i < pattern.size()) {
                const char unit = pattern[i];
                if (unit == ']' && !empty) {
                    closed = true;
                    ++i;
                    break;
                }
                empty = false;
                if (unit == '\\') {
                    if (i + 1 >= pattern.size()) return std::nullopt;
                    const char escaped = pattern[i + 1];
                    if (escaped == 'd') {
                        units |= digits();
                    } else if (isEscapablePunctuation(escaped)) {
                        units.set(static_cast<unsigned char>(escaped));
                    } else {
                        return std::nullopt;
                    }
                    i += 2;
                    continue;
                }
                if (!isSetLiteral(unit)) {
                    // "a-z" between two literals is a range; any other "-" is left to the engine.
                    return std::nullopt;
                }
                if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                    const char last = pattern[i + 2];
                    if (!isSetLiteral(last) || last < unit) return std::nullopt;
                    for (int u = static_cast<unsigned char>(unit); u <= static_cast<unsigned char>(last); ++u) {
                        units.set(static_cast<std::size_t>(u));
                    }
                    i += 3;
                    continue;
                }
                units.set(static_cast<unsigned char>(unit));
                ++i;
            }
            if (!closed) return std::nullopt;
            if (negated) units = printable() & ~units;
            at = i;
        } else if (c == '.') {
            // Outside line ends, which the texts answered for hold none of, "." is any unit.
            units = printable();
            ++at;
        } else if (c == '\\') {
            if (at + 1 >= pattern.size()) return std::nullopt;
            const char escaped = pattern[at + 1];
            if (escaped == 'd') {
                units = digits();
            } else if (isEscapablePunctuation(escaped)) {
                units.set(static_cast<unsigned char>(escaped));
            } else {
                return std::nullopt;
            }
            at += 2;
        } else if (isPlainLiteral(c)) {
            units.set(static_cast<unsigned char>(c));
            ++at;
        } else {
            return std::nullopt;
        }
        Step step{units, false, false};
        if (at < pattern.size()) {
            const char quantifier = pattern[at];
            if (quantifier == '*' || quantifier == '+' || quantifier == '?') {
                ++at;
                // "a*?", "a++", "a{2}" and the like are left to the engine.
                if (at < pattern.size() && std::string_view("*+?{").find(pattern[at]) != std::string_view::npos)
                    return std::nullopt;
                if (quantifier == '+') steps().push_back(step);
                step.optional = true;
                step.repeats = quantifier != '?';
            } else if (quantifier == '{') {
                return std::nullopt;
            }
        }
        steps().push_back(step);
    }
    for (const std::string& word : group.value_or(std::vector<std::string>{std::string()})) {
        Steps whole = before;
        for (const char c : word) {
            std::bitset<128> units;
            units.set(static_cast<unsigned char>(c));
            whole.push_back(Step{units, false, false});
        }
        whole.insert(whole.end(), after.begin(), after.end());
        // The states of a walk are kept as bits of one word.
        if (whole.size() >= 64) return std::nullopt;
        made.alternatives_.push_back(std::move(whole));
    }
    return made;
}

std::optional<bool> AnchoredPattern::matches(std::u16string_view text) const {
    for (const char16_t unit : text) {
        if (unit < firstPrintable || unit > lastPrintable) return std::nullopt;
    }
    for (const Steps& steps : alternatives_) {
        if (matches(steps, text, toEnd_)) return true;
    }
    return false;
}

bool AnchoredPattern::matches(const Steps& steps, std::u16string_view text, bool toEnd) {
    // The steps the walk may be before, as bits; bit `steps.size()` is the whole pattern matched.
    const std::size_t done = steps.size();
    const auto closed = [&](uint64_t states) {
        for (std::size_t i = 0; i < done; ++i) {
            if ((states >> i & 1) && steps[i].optional) states |= uint64_t{1} << (i + 1);
        }
        return states;
    };
    uint64_t states = closed(1);
    for (const char16_t unit : text) {
        if (!toEnd && (states >> done & 1)) return true;
        uint64_t next = 0;
        for (std::size_t i = 0; i < done; ++i) {
            if (!(states >> i & 1) || !steps[i].units.test(unit)) continue;
            next |= uint64_t{1} << (steps[i].repeats ? i : i + 1);
        }
        if (next == 0) return false;
        states = closed(next);
    }
    return states >> done & 1;
}

}  // namespace tovu
