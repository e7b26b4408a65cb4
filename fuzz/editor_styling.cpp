// libFuzzer target of the editor's styling, layout and drawing: a note, a caret and a run of
// paragraph restyles at carets the input picks, then layout and both drawing passes of the
// editor's layout manager into a recording context, and the reminder chips' caret, selection and
// delete-key rules at positions the input picks. A changed unit of the text, an attribute run
// outside the text, a selection that cuts a chip or leaves the text, or a crash stops the run.
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Layout/TextContainer.h"
#include "TovuUI/Text/TextStorage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// The fuzz build has no formula or diagram engine and no symbol pictures (all made at build time
// for the application): formulas and diagrams stay source and callout icons draw nothing.
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"
#include "TovuUI/Symbols/SymbolSources.h"

namespace tovu {
MarkdownMathStore::Renderer MarkdownMathEngine::sharedRenderer() { return nullptr; }
MarkdownDiagramEngine::Renderer MarkdownDiagramEngine::sharedRenderer() { return nullptr; }
namespace ui::symbol_sources {
const Entry entries[] = {{"", ""}};
const std::size_t count = 0;
}  // namespace ui::symbol_sources
}  // namespace tovu

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovu;
    if (size < 8) return 0;
    // Eight bytes choose the carets and restyles; the rest is the note.
    const std::string utf8(reinterpret_cast<const char*>(data) + 8, size - 8);
    const std::u16string text = platform::toUTF16(utf8);
    const auto length = static_cast<int64_t>(text.size());
    const auto position = [&](int byte) { return static_cast<int64_t>(data[byte]) * (length + 1) / 256; };

    ui::TextStorage storage(text);
    ui::TextContainer container({data[7] % 2 ? 320.0 : 700.0, ui::TextContainer::unlimited});
    MarkdownLayoutManager layout;
    layout.addTextContainer(&container);
    layout.setTextStorage(&storage);

    MarkdownStyler styler;
    styler.marksSyntax = data[6] & 1;
    styler.revealedReminder = data[6] & 2 ? std::optional<int64_t>(position(5)) : std::nullopt;
    styler.now = [] { return Date::fromUnix(1767225600); };  // a fixed day keeps runs repeatable
    styler.applyFullStyling(storage, position(0));
    for (int i = 1; i <= 4; ++i) {
        const int64_t caret = position(i);
        styler.applyParagraphStyling(storage, storage.paragraphRange({std::min(caret, length), 0}), caret);
    }
    styler.applyViewportStyling(storage, {position(1), position(2)}, position(3));
    require(storage.string() == text);
    storage.enumerateAttributes({0, length}, [&](const ui::Attributes&, ui::Utf16Range run, bool&) {
        require(run.location >= 0 && run.length >= 0 && run.end() <= length);
    });

    // No selection the chip rules give cuts into a chip or leaves the text.
    using Chips = MarkdownReminderChipEditing;
    const auto inside = [&](int64_t at) {
        const auto span = Chips::chipSpan(at, storage);
        return span && span->location < at;
    };
    for (int i = 0; i < 4; ++i) {
        const int64_t start = position(i), end = std::max(start, position(i + 1));
        const std::optional<Chips::Direction> directions[] = {std::nullopt, Chips::Direction::backward,
                                                              Chips::Direction::forward};
        for (const auto& direction : directions) {
            for (const ui::Utf16Range proposed : {ui::Utf16Range{start, 0}, ui::Utf16Range{start, end - start}}) {
                const ui::Utf16Range adjusted = Chips::adjustedSelection(proposed, direction, storage);
                require(adjusted.location >= 0 && adjusted.length >= 0 && adjusted.end() <= length);
                if (proposed.length > 0)
                    require(adjusted.location <= proposed.location && adjusted.end() >= proposed.end());
                require(!inside(adjusted.location) && !inside(adjusted.end()));
            }
            if (!direction) continue;
            if (const auto chip = Chips::deletion({start, 0}, *direction, storage)) {
                require(chip->location >= 0 && chip->end() <= length && chip->length > 0);
                require(chip->location == start || chip->end() == start);
                const ui::Utf16Range removed = Chips::deletionRange(*chip, text);
                require(removed.location <= chip->location && removed.end() >= chip->end() && removed.end() <= length);
            }
        }
    }

    layout.ensureLayoutForContainer();
    ui::RecordingContext context;
    const ui::Utf16Range all{0, length};
    layout.drawBackground(all, {0, 0}, context);
    layout.drawGlyphs(all, {0, 0}, context);
    require(storage.string() == text);
    layout.setTextStorage(nullptr);
    return 0;
}
