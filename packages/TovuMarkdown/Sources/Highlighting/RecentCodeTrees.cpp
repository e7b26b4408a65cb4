/*
 * Keeps a short list of source texts with their parse trees and uses the closest one to speed up
 * the next parse. parse() picks a base under the lock, copies its tree, releases the lock, marks
 * the edit on the copy and parses. It then takes the lock again to store a copy of the result.
 * Entries are immutable and held by shared pointers, so one thread may drop an entry while another
 * still reads it.
 */
#include "TovuMarkdown/Highlighting/RecentCodeTrees.h"

#include <algorithm>

namespace tovu {

// Owns its tree and deletes it with the last shared pointer. Copying is off because two entries
// would then delete the same tree.
struct RecentCodeTrees::Entry {
    std::string language;
    std::u16string source;
    TSTree* tree = nullptr;

    Entry(std::string language, std::u16string_view source, TSTree* tree)
        : language(std::move(language)), source(source), tree(tree) {}
    ~Entry() { ts_tree_delete(tree); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

namespace {

// The row and byte column of a unit offset, as tree-sitter counts them in UTF-16 input.
TSPoint pointAt(std::u16string_view text, std::size_t offset) {
    const std::u16string_view before = text.substr(0, offset);
    const auto rows = static_cast<uint32_t>(std::count(before.begin(), before.end(), u'\n'));
    const std::size_t lineStart = before.rfind(u'\n');
    // For "ab\ncd" and offset 4, the last line break before it is at 2, so the column is 4 - 2 - 1
    // = 1 unit, or 2 bytes, in row 1.
    const std::size_t column = lineStart == std::u16string_view::npos ? offset : offset - lineStart - 1;
    return TSPoint{rows, static_cast<uint32_t>(column * sizeof(char16_t))};
}

struct Shared {
    std::size_t prefix = 0;
    std::size_t suffix = 0;
};

// Counts the equal units at the front and then at the back. The back may use only what the front
// left of the shorter text, so the two never overlap: "aa" against "aaa" gives prefix 2 and suffix
// 0, not 2 and 2. An overlap would put the end of the edit before its start.
Shared sharedEnds(std::u16string_view old, std::u16string_view now) {
    Shared shared;
    const std::size_t limit = std::min(old.size(), now.size());
    const auto firstDifference =
        std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(limit), now.begin());
    shared.prefix = static_cast<std::size_t>(firstDifference.first - old.begin());
    const std::size_t rest = limit - shared.prefix;
    const auto lastDifference =
        std::mismatch(old.rbegin(), old.rbegin() + static_cast<std::ptrdiff_t>(rest), now.rbegin());
    shared.suffix = static_cast<std::size_t>(lastDifference.first - old.rbegin());
    return shared;
}

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

}  // namespace

RecentCodeTrees& RecentCodeTrees::shared() {
    static RecentCodeTrees trees;
    return trees;
}

// At least one tree is kept, even when 0 is asked for.
RecentCodeTrees::RecentCodeTrees(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

TSTree* RecentCodeTrees::parse(TSParser* parser, const std::string& language, std::u16string_view source) {
    // The nearest kept tree of the language, and a copy of it this call may edit.
    std::shared_ptr<const Entry> base;
    std::unique_ptr<TSTree, TreeDeleter> old;
    Shared shared;
    {
        std::lock_guard guard(lock_);
        for (const auto& entry : entries_) {
            if (entry->language != language) continue;
            const Shared ends = sharedEnds(entry->source, source);
            // Strictly more is needed to replace the pick, so among equals the latest entry stays.
            // `!base` lets the first entry of the language in even if it shares nothing.
            if (ends.prefix + ends.suffix > shared.prefix + shared.suffix || !base) {
                base = entry;
                shared = ends;
            }
        }
        // For a source of 10 units, 5 shared ones are enough and 4 are not.
        if (base && (shared.prefix + shared.suffix) * 2 < source.size()) base.reset();
        // The kept tree may be in use by other threads, so the edit below must go to a copy.
        // `base` keeps the entry alive after the lock is released.
        if (base) old.reset(ts_tree_copy(base->tree));
    }
    // Same length and a prefix over the whole text mean equal texts. The list is left as it is, so
    // a hit does not make the entry any younger.
    if (base && base->source.size() == source.size() && shared.prefix == source.size()) return old.release();

    if (base) {
        const std::u16string_view before = base->source;
        // Describes the replaced middle in bytes, two per unit. From "let a" to "let ab" the
        // prefix is 5 and the suffix 0, so the edit starts at byte 10, the old end is 10 and the
        // new end 12.
        TSInputEdit edit{};
        edit.start_byte = static_cast<uint32_t>(shared.prefix * sizeof(char16_t));
        edit.old_end_byte = static_cast<uint32_t>((before.size() - shared.suffix) * sizeof(char16_t));
        edit.new_end_byte = static_cast<uint32_t>((source.size() - shared.suffix) * sizeof(char16_t));
        edit.start_point = pointAt(source, shared.prefix);
        // The old end is measured in the old text and the new end in the new one; the start is the
        // same in both.
        edit.old_end_point = pointAt(before, before.size() - shared.suffix);
        edit.new_end_point = pointAt(source, source.size() - shared.suffix);
        ts_tree_edit(old.get(), &edit);
    }
    // Without a base, `old` is null and tree-sitter parses from scratch.
    TSTree* tree =
        ts_parser_parse_string_encoding(parser, old.get(), reinterpret_cast<const char*>(source.data()),
                                        static_cast<uint32_t>(source.size() * sizeof(char16_t)), TSInputEncodingUTF16);
    // Nothing is stored here, so the last good tree of a block stays available while its text is
    // broken for a few keystrokes.
    if (!tree || ts_node_has_error(ts_tree_root_node(tree))) return tree;

    // The list gets its own copy because the caller will delete the tree returned to it.
    auto entry = std::make_shared<const Entry>(language, source, ts_tree_copy(tree));
    // Only the same block edited replaces its tree: both texts mostly shared. Another block that
    // merely starts like a kept one (a block cut short, its first lines pasted) stays beside it.
    const bool sameBlock = base && (shared.prefix + shared.suffix) * 2 >= std::max(base->source.size(), source.size());
    std::lock_guard guard(lock_);
    // The block's previous tree gives way to this one; otherwise the oldest goes.
    if (const auto found = std::find(entries_.begin(), entries_.end(), base); sameBlock && found != entries_.end())
        entries_.erase(found);
    entries_.insert(entries_.begin(), std::move(entry));
    // New entries go in at the front, so cutting the tail drops the oldest.
    if (entries_.size() > capacity_) entries_.resize(capacity_);
    return tree;
}

bool RecentCodeTrees::holds(const std::string& language, std::u16string_view source) {
    std::lock_guard guard(lock_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const std::shared_ptr<const Entry>& entry) {
        return entry->language == language && entry->source == source;
    });
}

// A parse already running keeps its base and may still store its tree after this.
void RecentCodeTrees::clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

}  // namespace tovu
