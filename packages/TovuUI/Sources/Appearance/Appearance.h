#pragma once

#include <initializer_list>
#include <optional>

namespace tovu::ui {

// The look the interface is drawn in. Dynamic colours resolve against it.
class Appearance {
public:
    enum class Name { light, dark, highContrastLight, highContrastDark };

    constexpr explicit Appearance(Name name) : name_(name) {}
    constexpr Name name() const { return name_; }

    // The first of `names` that this appearance is or derives from (a high-contrast appearance
    // derives from its plain one); absent when none fits.
    std::optional<Name> bestMatch(std::initializer_list<Name> names) const;

    // Whether the best match between light and dark is dark.
    bool isDark() const;

    friend constexpr bool operator==(Appearance, Appearance) = default;

private:
    Name name_;
};

}  // namespace tovu::ui
