#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tovu {

// The names an enumeration's cases are stored under (in JSON, settings, file names), in one table
// per enumeration, so that writing a case and reading it back cannot drift apart:
//
//     constexpr auto sortKeyNames = enumNames<NoteSortKey>({
//         {NoteSortKey::modified, "modified"},
//         {NoteSortKey::created, "created"},
//     });
//     std::string_view rawValue(NoteSortKey key) { return sortKeyNames.name(key); }
//     std::optional<NoteSortKey> fromRawValue(std::string_view raw) { return sortKeyNames.value(raw); }
//
// Names are matched exactly. A case missing from the table has the empty name.
template <typename Enum, std::size_t Count>
struct EnumNames {
    std::array<std::pair<Enum, std::string_view>, Count> cases;

    constexpr std::string_view name(Enum value) const {
        for (const auto& [which, name] : cases) {
            if (which == value) return name;
        }
        return {};
    }

    constexpr std::optional<Enum> value(std::string_view name) const {
        for (const auto& [which, named] : cases) {
            if (named == name) return which;
        }
        return std::nullopt;
    }
};

template <typename Enum, std::size_t Count>
constexpr EnumNames<Enum, Count> enumNames(const std::pair<Enum, std::string_view> (&cases)[Count]) {
    EnumNames<Enum, Count> names{};
    for (std::size_t i = 0; i < Count; ++i) names.cases[i] = cases[i];
    return names;
}

}  // namespace tovu
