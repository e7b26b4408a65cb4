#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextSnapshot.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovu::ui {

class LayoutManager;

enum class TextStorageErrorCode { rangeOutOfBounds, editedWhileNotifying, tooLong };
using TextStorageError = CodedError<TextStorageErrorCode>;

// What a batch of edits changed: bits of `EditActions`, the range in the new text that covers
// every change, and how much longer the text became.
//
// `changedRange` is the part of `editedRange` that ends up different: for a batch of attribute
// edits only, from the first to the last unit whose attributes differ from what they were before
// the batch (empty, at editedRange's start, when the batch set what was already there, as a
// restyle of unchanged text does); for any other batch, and for attribute batches over more than
// `TextStorage::comparedAttributesLimit` units, editedRange itself.
struct TextStorageEdit {
    enum EditActions : unsigned { editedAttributes = 1, editedCharacters = 2 };
    unsigned mask = 0;
    Utf16Range editedRange;
    std::int64_t changeInLength = 0;
    Utf16Range changedRange;

    bool editedCharactersOnly() const { return mask == editedCharacters; }
};

// One range of a batch given to TextStorage::addAttributeRuns and the value it takes; the value
// belongs to the caller and need live only during the call.
struct AttributeValueRun {
    Utf16Range range;
    const AttributeValue* value = nullptr;
};

// The text of a document with its attributes, unit for unit as given (no terminator, control or
// surrogate is ever changed). The units live in one buffer with room on both sides: a change moves
// the shorter side of the text around it (a memmove of at most half the text, a few units when
// typing near either end), and makes a new copy only when the room is used up. Attributes live in
// runs, kept in blocks of a few dozen found through a balanced tree of their lengths, each run a
// length and the number of its set: runs with equal attributes (the same objects among them) share
// one `Attributes`. A run is found, and the runs of a range replaced, in O(log runs + the range's
// runs) wherever it falls, in a note of any size.
//
// Reading: `characterAt`, `substring`, `enumerateCharacters`, `paragraphRange` and `string()` read
// the buffer in place. A view of it is valid only until the next change of the units.
//
// Edits between beginEditing() and the matching endEditing() form one batch; observers hear
// `didProcessEditing` once per batch (at once for an edit outside one). An observer may read the
// storage but not change it: a change from inside the notification is refused.
//
// Ranges: mutations refuse a range that is negative or reaches past the text (TextStorageError,
// nothing changed); reads clamp the index into the text. A replacement (or a text given to a
// constructor) that would make the text longer than `maximumLength` units is refused the same way
// (`tooLong`).
class TextStorage {
public:
    using Observer = std::function<void(const TextStorage&, const TextStorageEdit&)>;

    TextStorage();
    explicit TextStorage(const std::u16string& text, const Attributes& attributes = {});
    explicit TextStorage(const AttributedString& text);
    ~TextStorage();
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    // The whole text as one stretch of units, in place. The view stays valid until the next change
    // of the units.
    std::u16string_view string() const;
    std::int64_t length() const;
    // The units as they are now, for reading on another thread while this goes on changing: one
    // copy of the units, made here (see TextSnapshot).
    TextSnapshot snapshot() const;
    // The unit at an index, 0 outside the text.
    char16_t characterAt(std::int64_t index) const;
    // The units of a range (clamped into the text).
    std::u16string substring(Utf16Range range) const;
    // The units of a range (clamped) in stretches that lie together in memory, in order; each
    // view is valid during its call only.
    void enumerateCharacters(
        Utf16Range range,
        const std::function<void(std::u16string_view units, std::int64_t location, bool& stop)>& body) const;
    // The paragraphs that cover a range, their terminators included, as
    // platform::paragraphRange gives them for the whole string.
    Utf16Range paragraphRange(Utf16Range range) const;
    // The user-perceived character (extended grapheme cluster) holding the unit at an index
    // (clamped into the text): where a caret may stand on either side of it.
    Utf16Range rangeOfComposedCharacterSequence(std::int64_t index) const;

    // Plain replacement: the new units take the attributes of the first replaced unit, else of
    // the unit before, else of the first unit of the text.
    void replaceCharacters(Utf16Range range, std::u16string_view text);
    void replaceCharacters(Utf16Range range, const AttributedString& text);
    void setAttributedString(const AttributedString& text);
    void setAttributes(const Attributes& attributes, Utf16Range range);
    void addAttribute(AttributeKey key, const AttributeValue& value, Utf16Range range);
    void addAttributes(const Attributes& attributes, Utf16Range range);
    void removeAttribute(AttributeKey key, Utf16Range range);
    // One key set to many ranges' values (each non-null) in one edit: the text's runs end as
    // addAttribute called for each in turn would leave them (a later one wins where two overlap,
    // equal neighbours merged), and one change is heard, over the range covering them all. Given
    // sorted by start, as a highlighter's tokens come (nested or not), they cost one split of the
    // runs and about O(1) each; unsorted, what separate calls cost. Any range outside the text
    // refuses the whole batch, nothing changed; empty ones are skipped.
    void addAttributeRuns(AttributeKey key, std::span<const AttributeValueRun> runs);

    // The attributes of a unit and the range of the run holding it.
    Attributes attributes(std::int64_t index, Utf16Range* effectiveRange = nullptr) const;
    // The attributes of a unit and the longest range inside `inRange` over which they are equal.
    Attributes attributes(std::int64_t index, Utf16Range* longestEffectiveRange, Utf16Range inRange) const;
    std::optional<AttributeValue> attribute(AttributeKey key, std::int64_t index,
                                            Utf16Range* effectiveRange = nullptr) const;
    // The value and the longest range inside `inRange` over which the key's value (or its
    // absence) stays equal.
    std::optional<AttributeValue> attribute(AttributeKey key, std::int64_t index, Utf16Range* longestEffectiveRange,
                                            Utf16Range inRange) const;

    // Each stretch of `range` over which the key's value is equal (null where absent), in order.
    void enumerateAttribute(AttributeKey key, Utf16Range range,
                            const std::function<void(const AttributeValue*, Utf16Range, bool& stop)>& body) const;
    // Each run of `range`, clipped to it, in order.
    void enumerateAttributes(Utf16Range range,
                             const std::function<void(const Attributes&, Utf16Range, bool& stop)>& body) const;

    AttributedString attributedSubstring(Utf16Range range) const;
    AttributedString attributedString() const { return attributedSubstring({0, length()}); }
    std::size_t runCount() const;

    // The longest text a storage holds (eight gigabytes of units): a run's length is kept in 32 bits.
    static constexpr std::int64_t maximumLength = std::numeric_limits<std::uint32_t>::max();

    // The longest stretch of units whose attributes an attribute batch keeps to tell its
    // changedRange; a longer batch tells its whole editedRange.
    static constexpr std::int64_t comparedAttributesLimit = 1 << 16;

    void beginEditing();
    void endEditing();
    bool isEditing() const { return editingDepth_ > 0; }
    bool isNotifying() const { return notifying_; }

    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

    // The layout managers laying this storage out, in the order they were given it. Kept by
    // LayoutManager::setTextStorage and its destructor; a styler that changes what may break
    // lines relays them out through this list.
    const std::vector<LayoutManager*>& layoutManagers() const { return layoutManagers_; }

private:
    class Tree;
    class Units;

    void checkMutable(Utf16Range range) const;
    // checkMutable, and that replacing `range` with `units` units keeps the text within maximumLength.
    void checkReplacement(Utf16Range range, std::size_t units) const;
    void edited(unsigned mask, Utf16Range range, std::int64_t delta);
    void processEditing();
    void replaceRuns(Utf16Range range, std::vector<AttributeRun> runs);
    void transformRuns(Utf16Range range, const std::function<Attributes(const Attributes&)>& change);
    Utf16Range clampRead(Utf16Range range) const;
    std::vector<AttributeRun> runsIn(Utf16Range range) const;
    // Before an attribute edit of `range`: keeps the runs of the batch's units not kept yet.
    void keepAttributesBefore(Utf16Range range);
    // The part of an attribute batch's range whose runs differ from those kept before it.
    Utf16Range changedAttributes(Utf16Range edited) const;

    std::unique_ptr<Units> text_;
    std::unique_ptr<Tree> runs_;
    int editingDepth_ = 0;
    bool notifying_ = false;
    std::optional<TextStorageEdit> pending_;
    // The runs over `before_` as they were when the pending batch began changing them; none while
    // the batch changed units or reached beyond the limit.
    struct Before {
        Utf16Range range;
        std::vector<AttributeRun> runs;
    };
    std::optional<Before> before_;
    bool compares_ = true;  // false once the pending batch can tell no changedRange of its own
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::vector<LayoutManager*> layoutManagers_;

    friend class LayoutManager;
};

}  // namespace tovu::ui
