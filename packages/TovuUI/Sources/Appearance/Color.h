#pragma once

#include "TovuUI/Appearance/Appearance.h"

#include <functional>
#include <memory>
#include <variant>

namespace tovu::ui {

// A colour as sRGB components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A colour that depends on the appearance it is drawn in; resolved afresh for each one. Copies
// share one provider and compare equal; two colours made separately never do, since functions
// cannot be compared.
class DynamicColor {
public:
    explicit DynamicColor(std::function<Color(const Appearance&)> provider)
        : provider_(std::make_shared<const std::function<Color(const Appearance&)>>(std::move(provider))) {}

    Color resolved(const Appearance& appearance) const { return (*provider_)(appearance); }
    // The same colour at another opacity, in every appearance. A new colour each call: callers
    // that write it into text keep the result, so a repeated pass writes an equal value.
    DynamicColor withAlpha(double alpha) const {
        auto provider = provider_;
        return DynamicColor(
            [provider, alpha](const Appearance& appearance) { return (*provider)(appearance).withAlpha(alpha); });
    }

    friend bool operator==(const DynamicColor& a, const DynamicColor& b) { return a.provider_ == b.provider_; }

private:
    std::shared_ptr<const std::function<Color(const Appearance&)>> provider_;
};

// A colour as text attributes and drawing take it: fixed, or dynamic and resolved at drawing time.
class ColorValue {
public:
    ColorValue(Color fixed) : value_(fixed) {}                        // NOLINT: a fixed colour is a colour value
    ColorValue(DynamicColor dynamic) : value_(std::move(dynamic)) {}  // NOLINT

    Color resolved(const Appearance& appearance) const {
        if (auto* fixed = std::get_if<Color>(&value_)) return *fixed;
        return std::get<DynamicColor>(value_).resolved(appearance);
    }
    bool isDynamic() const { return std::holds_alternative<DynamicColor>(value_); }
    // The same colour at another opacity; a dynamic one stays dynamic (see DynamicColor::withAlpha).
    ColorValue withAlpha(double alpha) const {
        if (auto* fixed = std::get_if<Color>(&value_)) return fixed->withAlpha(alpha);
        return std::get<DynamicColor>(value_).withAlpha(alpha);
    }

    friend bool operator==(const ColorValue&, const ColorValue&) = default;

private:
    std::variant<Color, DynamicColor> value_;
};

}  // namespace tovu::ui
