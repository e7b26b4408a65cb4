#pragma once

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Text/TextStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tovu::testing {

// A styler on the test font (units 0.5 em, spaces 0.25 em, ascender 0.8, descender 0.2), so that
// sizes come out exact, over a storage holding one note.
class StylerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ui::FontBackend::standard();
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        styler = std::make_unique<MarkdownStyler>();
    }
    void TearDown() override { ui::FontBackend::setStandard(previous_); }

    // The note styled whole with the caret at `cursor`.
    void style(const std::u16string& text, int64_t cursor) {
        load(text);
        styler->applyFullStyling(*storage, cursor);
    }
    void load(const std::u16string& text) {
        text_ = text;
        storage = std::make_unique<ui::TextStorage>(text);
    }
    // The first occurrence of `needle` at or after `from` in the text last loaded.
    int64_t at(std::u16string_view needle, int64_t from = 0) const {
        const auto found = text_.find(needle, static_cast<size_t>(from));
        EXPECT_NE(found, std::u16string::npos);
        return static_cast<int64_t>(found);
    }
    std::optional<ui::AttributeValue> value(ui::AttributeKey key, int64_t index) const {
        return storage->attribute(key, index);
    }
    ui::Font font(int64_t index) const { return *value(ui::AttributeKey::font(), index)->get<ui::Font>(); }
    ui::ColorValue foreground(int64_t index) const {
        return *value(ui::AttributeKey::foregroundColor(), index)->get<ui::ColorValue>();
    }
    ui::ParagraphStyle paragraph(int64_t index) const {
        return *value(ui::AttributeKey::paragraphStyle(), index)->get<ui::ParagraphStyle>();
    }
    bool hidden(int64_t index) const {
        return foreground(index) == ui::ColorValue(ui::Color::clear()) && font(index).pointSize() < 0.01;
    }
    static ui::Font system(double size, ui::FontWeight weight = ui::FontWeight::regular) {
        return ui::Font::system(size, weight);
    }

    std::unique_ptr<MarkdownStyler> styler;
    std::unique_ptr<ui::TextStorage> storage;

private:
    std::u16string text_;
    std::shared_ptr<const ui::FontBackend> previous_;
};

}  // namespace tovu::testing
