/*
 * Turns the text of a tree-sitter highlight query into tables that are not changed afterwards,
 * then finds its captures in a parsed tree. Compilation splits the patterns between two engines:
 * the query cursor runs some, and in a colouring-only query those that parse as chains are looked
 * up by the symbol of the node a walk stands on. Both routes gather the captures of one candidate
 * match and pass them through the same predicate check before anything is reported. The state that
 * changes during a search sits in the caller's Matching, which has to belong to one source text
 * and be used by one thread at a time.
 */
#include "TovuMarkdown/Highlighting/HighlightQuery.h"

#include "TovuMarkdown/Highlighting/AnchoredPattern.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {

// One text test, fully resolved at compile time so that checking a match needs no string lookups
// in the query. Its address is part of the key under which regex outcomes are remembered, so the
// predicate lists must not be changed or moved while a Matching is in use.
struct HighlightQuery::Predicate {
    enum class Test { equal, match, anyOf };
    Test test = Test::equal;
    bool positive = true;
    // Every node of the capture must pass; with `any`, one suffices.
    bool all = true;
    uint32_t capture = 0;
    std::optional<uint32_t> otherCapture;  // eq? against another capture
    std::u16string value;                  // eq? against a string
    std::vector<std::u16string> values;    // any-of?
    // Set for the match test alone, where it is dereferenced without a check.
    std::shared_ptr<const platform::Regex> regex;
    // The same pattern checked without the engine, when it is a simple anchored one.
    std::optional<AnchoredPattern> anchored;
};

namespace {

// Node text is cut from the parsed UTF-16 source: byte offsets halved.
std::u16string_view nodeText(TSNode node, std::u16string_view source) {
    // A UTF-16 unit takes two bytes, so a node at bytes 6 to 14 covers units 3 to 7 and yields
    // four units. The view points into the source and is valid only as long as that buffer.
    const std::size_t start = ts_node_start_byte(node) / 2;
    const std::size_t end = ts_node_end_byte(node) / 2;
    // A range that does not fit the source gives an empty text, which the predicates then test
    // like any other.
    if (start > end || end > source.size()) return {};
    return source.substr(start, end - start);
}

struct QueryDeleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

// Patterns come from query files; a pathological one stops after this long on one capture's text.
constexpr std::chrono::milliseconds regexTimeLimit{50};

}  // namespace

std::shared_ptr<const HighlightQuery> HighlightQuery::compile(const TSLanguage* language, std::string_view source,
                                                              bool colouringOnly) {
    if (!language) return nullptr;
    // 0.20.7 leaves both unwritten when the query compiles.
    uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery* query = ts_query_new(language, source.data(), static_cast<uint32_t>(source.size()), &errorOffset, &error);
    if (!query) return nullptr;
    // From here the object owns the query, so the early returns below free it through the
    // destructor.
    std::shared_ptr<HighlightQuery> compiled(new HighlightQuery());
    compiled->query_ = query;

    const uint32_t captureCount = ts_query_capture_count(query);
    for (uint32_t i = 0; i < captureCount; ++i) {
        uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(query, i, &length);
        compiled->names_.emplace_back(name, length);
        // Names and kinds grow together, so a capture index from the query addresses both.
        compiled->kinds_.push_back(TreeSitterCodeHighlighter::tokenKind(compiled->names_.back()));
    }

    const uint32_t patternCount = ts_query_pattern_count(query);
    compiled->predicates_.resize(patternCount);
    for (uint32_t pattern = 0; pattern < patternCount; ++pattern) {
        uint32_t stepCount = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &stepCount);
        uint32_t first = 0;
        // The steps of all predicates of a pattern lie in one flat array, each predicate closed by
        // a Done step. For one eq? with a capture and a string, the steps are String, Capture,
        // String, Done: done stops at 3, count is 3 and the next predicate starts at 4.
        while (first < stepCount) {
            uint32_t done = first;
            while (done < stepCount && steps[done].type != TSQueryPredicateStepTypeDone) ++done;
            const TSQueryPredicateStep* predicate = steps + first;
            const uint32_t count = done - first;
            first = done + 1;
            // A predicate has to start with its operator's name; otherwise the whole query is
            // refused, not just this pattern.
            if (count == 0 || predicate[0].type != TSQueryPredicateStepTypeString) return nullptr;
            uint32_t length = 0;
            const char* text = ts_query_string_value_for_id(query, predicate[0].value_id, &length);
            const std::string_view op(text, length);
            const auto stringAt = [&](uint32_t index) {
                uint32_t valueLength = 0;
                const char* value = ts_query_string_value_for_id(query, predicate[index].value_id, &valueLength);
                return std::string_view(value, valueLength);
            };
            const auto isCapture = [&](uint32_t index) {
                return predicate[index].type == TSQueryPredicateStepTypeCapture;
            };

            Predicate made;
            // The operator's name splits into two flags: "any-not-eq?" gives positive false and
            // all false, so one captured text that differs is enough.
            if (op == "eq?" || op == "not-eq?" || op == "any-eq?" || op == "any-not-eq?") {
                if (count != 3 || !isCapture(1)) return nullptr;
                made.test = Predicate::Test::equal;
                made.positive = op == "eq?" || op == "any-eq?";
                made.all = !op.starts_with("any-");
                made.capture = predicate[1].value_id;
                if (isCapture(2)) {
                    made.otherCapture = predicate[2].value_id;
                } else {
                    // Converted once here because node text is compared as UTF-16.
                    made.value = platform::toUTF16(stringAt(2));
                }
            } else if (op == "match?" || op == "not-match?" || op == "any-match?" || op == "any-not-match?") {
                if (count != 3 || !isCapture(1) || isCapture(2)) return nullptr;
                made.test = Predicate::Test::match;
                made.positive = op == "match?" || op == "any-match?";
                made.all = !op.starts_with("any-");
                made.capture = predicate[1].value_id;
                platform::RegexOptions options;
                options.timeLimit = regexTimeLimit;
                try {
                    made.regex = std::make_shared<const platform::Regex>(stringAt(2), options);
                    // The full regex is built first, so a pattern the engine rejects fails the
                    // query even if the simple form could read it. The engine also remains as the
                    // fallback when the simple form gives no answer.
                    made.anchored = AnchoredPattern::parse(stringAt(2));
                } catch (const platform::RegexError&) {
                    return nullptr;
                }
            } else if (op == "any-of?" || op == "not-any-of?") {
                // A list without values is accepted: no text is found in it, so with a captured
                // node "any-of?" fails and "not-any-of?" holds.
                if (count < 2 || !isCapture(1)) return nullptr;
                made.test = Predicate::Test::anyOf;
                made.positive = op == "any-of?";
                made.capture = predicate[1].value_id;
                for (uint32_t i = 2; i < count; ++i) {
                    if (isCapture(i)) return nullptr;
                    made.values.push_back(platform::toUTF16(stringAt(i)));
                }
            } else {
                // The start of the next predicate was already set above, so skipping this one
                // still moves the loop on.
                continue;
            }
            compiled->predicates_[pattern].push_back(std::move(made));
        }
    }
    if (colouringOnly) {
        std::vector<bool> enabled(patternCount, true);
        for (uint32_t pattern = 0; pattern < patternCount; ++pattern) {
            // A pattern colours when at least one capture that has a token kind can occur in it; a
            // quantifier of zero means the capture is absent from this pattern.
            bool colours = false;
            for (uint32_t capture = 0; capture < captureCount && !colours; ++capture)
                colours = compiled->kinds_[capture] &&
                          ts_query_capture_quantifier_for_id(query, pattern, capture) != TSQuantifierZero;
            if (!colours) {
                // Tree-sitter has no call to switch a pattern back on, so this query object stays
                // limited to colouring. Pattern indices do not shift, which keeps the predicate
                // lists aligned.
                ts_query_disable_pattern(query, pattern);
                enabled[pattern] = false;
            }
        }
        const auto captureIndex = [&](std::string_view name) -> std::optional<uint32_t> {
            for (uint32_t i = 0; i < captureCount; ++i)
                if (compiled->names_[i] == name) return i;
            return std::nullopt;
        };
        compiled->nodePatternsBySymbol_.resize(ts_language_symbol_count(language));
        bool cursorPatterns = false;
        for (uint32_t pattern = 0; pattern < patternCount; ++pattern) {
            if (!enabled[pattern]) continue;
            // A pattern's text runs to the start of the next one, or to the end of the source for
            // the last, so it includes the predicates written inside it.
            const uint32_t start = ts_query_start_byte_for_pattern(query, pattern);
            const uint32_t end = pattern + 1 < patternCount ? ts_query_start_byte_for_pattern(query, pattern + 1)
                                                            : static_cast<uint32_t>(source.size());
            auto chain = start <= end && end <= source.size()
                             ? HighlightNodePattern::parse(source.substr(start, end - start), language, captureIndex)
                             : std::nullopt;
            if (!chain) {
                cursorPatterns = true;
                continue;
            }
            // The cursor must stop matching a pattern taken over here, or its captures would be
            // reported twice.
            ts_query_disable_pattern(query, pattern);
            const auto& last = chain->steps.back();
            const auto index = static_cast<uint32_t>(compiled->nodePatterns_.size());
            // The pattern is listed under every symbol its last node can have, so a lookup finds
            // it whichever alternative is present. Indices are added in ascending order, which
            // makes the patterns for one node run in query order.
            for (std::size_t symbol = 0; symbol < compiled->nodePatternsBySymbol_.size(); ++symbol)
                if (last.alternative(static_cast<TSSymbol>(symbol)) >= 0)
                    compiled->nodePatternsBySymbol_[symbol].push_back(index);
            // The chain is moved last, because the reference to its final step is used in the loop
            // above.
            compiled->nodePatterns_.push_back(NodePattern{pattern, std::move(*chain)});
        }
        // When no enabled pattern is left to the cursor, the cursor pass can be skipped
        // altogether.
        compiled->usesCursor_ = cursorPatterns;
    }
    return compiled;
}

HighlightQuery::~HighlightQuery() {
    if (query_) ts_query_delete(query_);
}

// Checks the captures of one match against all predicates of its pattern; the first that fails
// rejects the match, and a pattern without predicates holds.
bool HighlightQuery::holds(uint32_t pattern, const TSQueryCapture* begin, const TSQueryCapture* end,
                           Matching& matching) const {
    if (pattern >= predicates_.size()) return true;
    const std::u16string_view source = matching.source_;
    for (const Predicate& predicate : predicates_[pattern]) {
        // Whether one captured text passes the test, in the predicate's sense.
        const auto passes = [&](std::u16string_view text) {
            switch (predicate.test) {
                case Predicate::Test::equal:
                    if (!predicate.otherCapture) return (text == predicate.value) == predicate.positive;
                    // Against another capture, one of its nodes that compares in the wanted sense
                    // is enough for this text to pass.
                    return std::any_of(begin, end, [&](const TSQueryCapture& other) {
                        return other.index == *predicate.otherCapture &&
                               (text == nodeText(other.node, source)) == predicate.positive;
                    });
                case Predicate::Test::match: {
                    if (predicate.anchored) {
                        // An empty result means the simple form cannot decide this text, so the
                        // engine is asked.
                        if (const auto quick = predicate.anchored->matches(text)) return *quick == predicate.positive;
                    }
                    // The remembered value already includes the predicate's sense. The key holds a
                    // view of the text, not a copy, so the source must outlive the Matching.
                    const auto [outcome, fresh] = matching.regexOutcomes_.try_emplace(Matching::Key{&predicate, text});
                    if (fresh) {
                        try {
                            outcome->second = predicate.regex->firstMatch(text).has_value() == predicate.positive;
                        } catch (const platform::RegexError&) {
                            // Out of time or too complex: the predicate fails, whichever its sense.
                            outcome->second = false;
                        }
                    }
                    return outcome->second;
                }
                case Predicate::Test::anyOf:
                    // Plain membership, without the sense: positive is applied below, once the
                    // nodes are counted.
                    return std::find(predicate.values.begin(), predicate.values.end(), text) != predicate.values.end();
            }
            return false;
        };
        std::size_t nodes = 0;
        std::size_t passed = 0;
        for (const TSQueryCapture* capture = begin; capture != end; ++capture) {
            if (capture->index != predicate.capture) continue;
            ++nodes;
            if (passes(nodeText(capture->node, source))) ++passed;
        }
        bool holds = false;
        switch (predicate.test) {
            case Predicate::Test::equal:
                // With no captured node the plain forms hold, since zero of zero passed, while the
                // "any-" forms fail. With three nodes of which two pass, "eq?" fails and "any-eq?"
                // holds.
                holds = predicate.all ? passed == nodes : passed > 0;
                break;
            // With no node, "match?" and "any-of?" fail and their negations hold.
            case Predicate::Test::match:
                holds = nodes == 0 ? !predicate.positive : (predicate.all ? passed == nodes : passed > 0);
                break;
            case Predicate::Test::anyOf:
                holds = nodes == 0 ? !predicate.positive : (passed == nodes) == predicate.positive;
                break;
        }
        if (!holds) return false;
    }
    return true;
}

// Runs the patterns still enabled in the query through a cursor of its own, freed on return, so
// concurrent calls do not share one.
std::vector<HighlightQuery::Capture> HighlightQuery::cursorCaptures(TSNode root, Matching& matching) const {
    std::vector<Capture> result;
    if (!usesCursor_) return result;
    std::unique_ptr<TSQueryCursor, QueryDeleter> cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), query_, root);
    TSQueryMatch match;
    // The captures of a match live in memory the cursor reuses, so they are checked and copied
    // before the next match is fetched.
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
        if (!holds(match.pattern_index, match.captures, match.captures + match.capture_count, matching)) continue;
        for (uint16_t i = 0; i < match.capture_count; ++i)
            result.push_back(Capture{match.captures[i].index, match.captures[i].node});
    }
    return result;
}

namespace {

// Appends the captures of the alternative that matched, then those common to all alternatives. The
// alternative is used as an index, so the caller must have ruled out -1.
void addCaptures(const HighlightNodePattern::Node& node, int alternative, TSNode at,
                 std::vector<TSQueryCapture>& captured) {
    for (const uint32_t capture : node.alternativeCaptures[static_cast<std::size_t>(alternative)])
        captured.push_back(TSQueryCapture{at, capture});
    for (const uint32_t capture : node.captures) captured.push_back(TSQueryCapture{at, capture});
}

bool capturesAny(const HighlightNodePattern::Node& node) {
    if (!node.captures.empty()) return true;
    for (const auto& captures : node.alternativeCaptures)
        if (!captures.empty()) return true;
    return false;
}

}  // namespace

// Tries the chains that can end at the path's last node. The path already holds the ancestors, so
// matching a chain means comparing its steps with the tail of the path.
void HighlightQuery::nodeCaptures(const TreeSitterPath& path, Matching& matching, std::vector<Capture>& out) const {
    const std::size_t depth = path.nodes.size();
    if (depth == 0 || nodePatterns_.empty()) return;
    const TSSymbol symbol = path.symbols.back();
    // A symbol outside the table ends no chain; tree-sitter's error nodes have such a symbol.
    if (symbol >= nodePatternsBySymbol_.size()) return;
    for (const uint32_t index : nodePatternsBySymbol_[symbol]) {
        const NodePattern& node = nodePatterns_[index];
        const auto& steps = node.pattern.steps;
        // A chain longer than the path would need ancestors above the root. With a path of five
        // nodes and two steps, top is 3 and the steps are compared with nodes 3 and 4.
        if (steps.size() > depth) continue;
        // The steps' nodes are the path's last ones, the outermost first.
        const std::size_t top = depth - steps.size();
        bool matched = true;
        bool siblings = false;
        for (std::size_t step = 0; step < steps.size() && matched; ++step) {
            // The first step's field is not compared, because it would relate to a parent outside
            // the chain. For later steps, field 0 accepts the child under any field or none.
            matched = steps[step].alternative(path.symbols[top + step]) >= 0 &&
                      (step == 0 || !steps[step].field || path.fields[top + step] == steps[step].field);
            siblings = siblings || steps[step].sibling;
        }
        if (!matched) continue;
        // Fills the sibling lists read below; a step whose required sibling is missing rules out
        // the chain.
        if (siblings && !findSiblings(node.pattern, path, top, matching)) continue;
        // One match per choice of a capturing sibling at each step that has one.
        std::vector<std::size_t> choice(siblings ? steps.size() : 0, 0);
        // Runs once when no step has a sibling. If the first two steps of a three-step chain have
        // two and three siblings, the choices go 0,0 then 0,1 then 0,2 then 1,0 and so on, six
        // matches in all.
        while (true) {
            // This buffer is shared by all matches of the walk, so the captures are copied to the
            // output before the next round clears it.
            auto& captured = matching.match_;
            captured.clear();
            for (std::size_t step = 0; step < steps.size(); ++step) {
                const TSNode at = path.nodes[top + step];
                addCaptures(steps[step], steps[step].alternative(path.symbols[top + step]), at, captured);
                if (siblings && steps[step].sibling) {
                    const auto& sibling = matching.siblings_[step][choice[step]];
                    addCaptures(*steps[step].sibling, sibling.alternative, sibling.node, captured);
                }
            }
            if (holds(node.index, captured.data(), captured.data() + captured.size(), matching))
                for (const auto& capture : captured) out.push_back(Capture{capture.index, capture.node});
            // The next choice of siblings, the last step's first; done after the last choice.
            bool advanced = false;
            for (std::size_t step = choice.size(); step-- > 0;) {
                if (!steps[step].sibling) continue;
                if (++choice[step] < matching.siblings_[step].size()) {
                    advanced = true;
                    break;
                }
                // This step has used up its siblings, so it starts again at the first and the step
                // before it advances, like a carry in counting.
                choice[step] = 0;
            }
            if (!advanced) break;
        }
    }
}

bool HighlightQuery::findSiblings(const HighlightNodePattern& pattern, const TreeSitterPath& path, std::size_t top,
                                  Matching& matching) const {
    const auto& steps = pattern.steps;
    matching.siblings_.resize(steps.size());
    // The last step is left out: a sibling is looked for beside the next step's node, and the last
    // step has none.
    for (std::size_t step = 0; step + 1 < steps.size(); ++step) {
        auto& found = matching.siblings_[step];
        found.clear();
        if (!steps[step].sibling) continue;
        const auto& sibling = *steps[step].sibling;
        const TSNode parent = path.nodes[top + step];
        const TSNode lead = path.nodes[top + step + 1];
        // One cursor is allocated on first use and reset for later parents; the Matching frees it.
        if (matching.childCursor_) {
            ts_tree_cursor_reset(&*matching.childCursor_, parent);
        } else {
            matching.childCursor_ = ts_tree_cursor_new(parent);
        }
        TSTreeCursor* cursor = &*matching.childCursor_;
        // A sibling without captures only has to exist, so the search can stop at the first one
        // found.
        const bool first = !capturesAny(sibling);
        bool passedLead = false;
        if (ts_tree_cursor_goto_first_child(cursor)) {
            do {
                const TSNode child = ts_tree_cursor_current_node(cursor);
                // The node already taken by the next step cannot also serve as its own sibling. It
                // marks the border between the children before and after it.
                if (ts_node_eq(child, lead)) {
                    passedLead = true;
                    // Children after this one cannot count for a sibling that must come before.
                    // Otherwise, continue in this do-while still evaluates the condition, so the
                    // cursor moves on.
                    if (steps[step].siblingBefore) break;
                    continue;
                }
                // For a sibling that must come after, this skips the children until the next
                // step's node has been passed.
                if (passedLead == steps[step].siblingBefore) continue;
                const int alternative = sibling.alternative(ts_node_symbol(child));
                // The field is read from the cursor, which stands on this child and knows its role
                // in the parent.
                if (alternative < 0 || (sibling.field && ts_tree_cursor_current_field_id(cursor) != sibling.field))
                    continue;
                found.push_back(Matching::Sibling{child, alternative});
                // Without captures, every such sibling would make the same match.
                if (first) break;
            } while (ts_tree_cursor_goto_next_sibling(cursor));
        }
        if (found.empty()) return false;
    }
    return true;
}

// The cursor pass and the walk share one Matching, so a regex outcome found by one node of the
// walk is reused at later nodes with the same text.
std::vector<HighlightQuery::Capture> HighlightQuery::captures(TSNode root, std::u16string_view source) const {
    Matching matching(source);
    std::vector<Capture> result = cursorCaptures(root, matching);
    // Without node patterns the cursor has found everything, and the second pass over the tree is
    // saved.
    if (nodePatterns_.empty()) return result;
    walkTreeSitterPaths(root, [&](const TreeSitterPath& path) { nodeCaptures(path, matching, result); });
    return result;
}

}  // namespace tovu
