/*
 * Turns a text storage's attributes into text, so that a test can compare two stylings as strings
 * and read the difference. dumpAttributes walks the runs in order and builds one JSON object for
 * each, passing every attribute through valueJSON, which in turn uses colourText for colours.
 * Nothing is kept between calls.
 */
#pragma once

#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/TextStorage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

// A readable, comparable form of a storage's attributes: one JSON line per run with its text,
// fonts by face and size, colours resolved light and dark, paragraph styles by field and objects
// by content. Two stylings are alike exactly when their dumps are equal.
namespace tovu::testing {

// Resolving both appearances tells apart two dynamic colours that agree in light but differ in
// dark. Opaque black in both gives 0.000,0.000,0.000,1.000 on each side of the slash.
inline std::string colourText(const ui::ColorValue& colour) {
    const auto one = [](const ui::Color& c) {
        return fmt::format("{:.3f},{:.3f},{:.3f},{:.3f}", c.red, c.green, c.blue, c.alpha);
    };
    return one(colour.resolved(ui::Appearance(ui::Appearance::Name::light))) + "/" +
           one(colour.resolved(ui::Appearance(ui::Appearance::Name::dark)));
}

// Tries the plain stored types first, then the object classes one by one, and falls back to the
// word object for a class not listed. A new attribute class needs its own branch here, or its
// content won't show in the dump.
inline nlohmann::json valueJSON(const ui::AttributeValue& value) {
    const auto& storage = value.storage();
    if (auto* b = std::get_if<bool>(&storage)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&storage)) return *i;
    // Fixed decimals keep rounding noise out of the comparison: 0.30000000000000004 and 0.3 both
    // give 0.3000.
    if (auto* d = std::get_if<double>(&storage)) return fmt::format("{:.4f}", *d);
    if (auto* s = std::get_if<std::string>(&storage)) return *s;
    if (auto* c = std::get_if<ui::ColorValue>(&storage)) return colourText(*c);
    // The weight's number follows the face directly, and the italic word appears only when set.
    if (auto* f = std::get_if<ui::Font>(&storage))
        return fmt::format("{}{}{} {:.3f}", f->isMonospaced() ? "mono" : "system", static_cast<int>(f->weight()),
                           f->isItalic() ? " italic" : "", f->pointSize());
    if (auto* p = std::get_if<ui::ParagraphStyle>(&storage))
        return fmt::format("ls {:.3f} fi {:.3f} hi {:.3f} ti {:.3f} b {:.3f} a {:.3f} min {:.3f} max {:.3f}",
                           p->lineSpacing, p->firstLineHeadIndent, p->headIndent, p->tailIndent,
                           p->paragraphSpacingBefore, p->paragraphSpacing, p->minimumLineHeight, p->maximumLineHeight);
    if (auto mark = value.object<MarkdownFootnoteMark>())
        return fmt::format("footnote {} {:.3f} width {:.3f}", mark->number(), mark->font().pointSize(), mark->width());
    // The label is written beside the reminder's own data, so a change in the shown wording alone
    // still changes the dump.
    if (auto chip = value.object<MarkdownReminderChip>())
        return fmt::format("reminder {} {:.3f} {}", nlohmann::json(chip->reminder()).dump(), chip->font().pointSize(),
                           chip->label());
    if (auto card = value.object<MarkdownRichLinkAttribute>())
        return "card " + card->metadata().markdown() + " size " + std::to_string(static_cast<int>(card->size()));
    if (auto url = value.object<MarkdownLinkURL>()) return "url " + url->url();
    if (value.object<MarkdownTableBlockAttachment>()) return "table block";
    return "object";
}

inline std::string dumpAttributes(const ui::TextStorage& storage) {
    std::string out;
    storage.enumerateAttributes({0, storage.length()},
                                [&](const ui::Attributes& attributes, ui::Utf16Range run, bool&) {
                                    // nlohmann's default object sorts its keys, so the order in
                                    // which the attributes are iterated doesn't affect the line.
                                    nlohmann::json line;
                                    // JSON strings must be UTF-8, and dump() throws on invalid
                                    // bytes, so the UTF-16 text is converted first.
                                    line["text"] = platform::toUTF8(storage.substring(run));
                                    line["at"] = run.location;
                                    for (const auto& [key, value] : attributes) line[key.raw()] = valueJSON(value);
                                    out += line.dump() + "\n";
                                });
    return out;
}

}  // namespace tovu::testing
