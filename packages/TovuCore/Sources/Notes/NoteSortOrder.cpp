/*
 * Names, stores and applies the sort orders of note lists. A chosen key and direction travel
 * through JSON under fixed raw names, and the sorter turns them into a comparison. Ties fall to
 * title and path in a fixed direction, so reversing the order does not reverse notes that share a
 * date.
 */
#include "TovuCore/Notes/NoteSortOrder.h"

#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/Collation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace NoteSortKeys {

// These names are what the JSON holds, so changing one makes stored orders under the old name fail
// to decode. They are separate from the labels shown to the user.
constexpr auto noteSortKeyNames = enumNames<NoteSortKey>({
    {NoteSortKey::modified, "modified"},
    {NoteSortKey::created, "created"},
    {NoteSortKey::title, "title"},
    {NoteSortKey::recorded, "recorded"},
});

std::string_view rawValue(NoteSortKey key) { return noteSortKeyNames.name(key); }

std::optional<NoteSortKey> fromRawValue(std::string_view raw) { return noteSortKeyNames.value(raw); }

std::string_view label(NoteSortKey key) {
    switch (key) {
        case NoteSortKey::modified:
            return "Date Modified";
        case NoteSortKey::created:
            return "Date Created";
        case NoteSortKey::title:
            return "Title";
        case NoteSortKey::recorded:
            return "Date Recorded";
    }
    // Reached only by a value outside the enumeration, as each key returns above.
    return "Date Modified";
}

// Titles start from A, while dates start with the newest.
bool prefersAscending(NoteSortKey key) { return key == NoteSortKey::title; }

std::string_view directionLabel(NoteSortKey key, bool ascending) {
    if (key == NoteSortKey::title) return ascending ? "A to Z" : "Z to A";
    return ascending ? "Oldest First" : "Newest First";
}

}  // namespace NoteSortKeys

const NoteSortOrder NoteSortOrder::defaultOrder{NoteSortKey::modified, false};

NoteSortOrder NoteSortOrder::selecting(NoteSortKey newKey) const {
    // From the default order, choosing the title gives ascending; choosing it again gives
    // descending.
    if (newKey == key) return {key, !isAscending};
    return {newKey, NoteSortKeys::prefersAscending(newKey)};
}

void to_json(nlohmann::ordered_json& json, const NoteSortOrder& order) {
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of the written members.
    json = nlohmann::ordered_json::object();
    json["key"] = NoteSortKeys::rawValue(order.key);
    json["isAscending"] = order.isAscending;
}

// One body serves both JSON types, which are unrelated classes. `order` is assigned last, after
// both members have passed, so a throw leaves the caller's value as it was.
template <typename Json>
static void decodeSortOrder(const Json& json, NoteSortOrder& order) {
    // A missing member or a value that is not a string throws here, before the name is looked up.
    const auto raw = json.at("key").template get<std::string>();
    const auto key = NoteSortKeys::fromRawValue(raw);
    if (!key) throw Json::other_error::create(501, "unknown note sort key: " + raw, &json);
    const auto& ascending = json.at("isAscending");
    if (!ascending.is_boolean()) throw Json::type_error::create(302, "isAscending must be a boolean", &json);
    order = {*key, ascending.template get<bool>()};
}

void from_json(const nlohmann::json& json, NoteSortOrder& order) { decodeSortOrder(json, order); }
void from_json(const nlohmann::ordered_json& json, NoteSortOrder& order) { decodeSortOrder(json, order); }

namespace NoteOrdering {

namespace {

// Title first, then the path, whatever the direction.
bool titleThenPath(const NoteFile& a, const NoteFile& b) {
    const auto titles = platform::localizedStandardCompare(a.title, b.title);
    if (titles != 0) return titles < 0;
    return a.relativePath < b.relativePath;
}

bool byDate(Date a, Date b, bool ascending, const NoteFile& first, const NoteFile& second) {
    // Only unequal dates look at the direction; equal ones go to title and path.
    if (a != b) return ascending ? a < b : a > b;
    return titleThenPath(first, second);
}

}  // namespace

std::vector<NoteFile> sorted(const std::vector<NoteFile>& notes, const NoteSortOrder& order,
                             const std::map<std::string, Date>& recordedAt) {
    // Sorts a copy, so the caller's list keeps its order.
    std::vector<NoteFile> result = notes;
    const bool ascending = order.isAscending;
    const auto comesBefore = [&](const NoteFile& a, const NoteFile& b) {
        switch (order.key) {
            case NoteSortKey::modified:
                return byDate(a.modifiedAt, b.modifiedAt, ascending, a, b);
            case NoteSortKey::created:
                return byDate(a.createdAt, b.createdAt, ascending, a, b);
            case NoteSortKey::title: {
                const auto titles = platform::localizedStandardCompare(a.title, b.title);
                if (titles != 0) return ascending ? titles < 0 : titles > 0;
                // The path always ascends, even when titles run from Z to A.
                return a.relativePath < b.relativePath;
            }
            case NoteSortKey::recorded: {
                // Recording dates are keyed by the note's vault-relative path, so a key in another
                // form counts as no recording date.
                const auto recordedA = recordedAt.find(a.relativePath);
                const auto recordedB = recordedAt.find(b.relativePath);
                const bool hasA = recordedA != recordedAt.end();
                const bool hasB = recordedB != recordedAt.end();
                if (hasA && hasB) return byDate(recordedA->second, recordedB->second, ascending, a, b);
                // Exactly one note has a recording date, and it leads whatever the direction.
                if (hasA != hasB) return hasA;
                // Notes without a recording date follow as a group, most recently modified first.
                // The direction is fixed here, so "Oldest First" reorders only the dated group
                // above them.
                return byDate(a.modifiedAt, b.modifiedAt, false, a, b);
            }
        }
        return false;
    };
    // Notes that tie on everything, path included, keep their incoming order.
    std::stable_sort(result.begin(), result.end(), comesBefore);
    return result;
}

}  // namespace NoteOrdering

}  // namespace tovu
