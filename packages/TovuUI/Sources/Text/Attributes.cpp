/*
 * Interns attribute names, registers live attribute objects by serial id, and keeps a unit's
 * attributes in a sorted vector. The key table and the object registry are process-wide, each
 * behind its own mutex; Attributes takes no lock of its own. Its get, set and remove share one
 * binary search, ordered by the address of the interned name, so iteration order is not
 * alphabetical and may differ between runs of the program.
 */
#include "TovuUI/Text/Attributes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tovu::ui {

namespace {
struct KeyTable {
    std::mutex mutex;
    // Rehashing leaves the elements where they are and no name is erased here, so the pointers
    // held by keys stay valid.
    std::unordered_set<std::string> names;
};
KeyTable& keyTable() {
    static KeyTable* table = new KeyTable;  // never destroyed: keys outlive static destructors
    return *table;
}

struct ObjectRegistry {
    std::mutex mutex;
    // Plain pointers: being registered does not keep an object alive.
    std::unordered_map<std::uint64_t, AttributeObject*> objects;
};
ObjectRegistry& objectRegistry() {
    static ObjectRegistry* registry = new ObjectRegistry;
    return *registry;
}
std::atomic<std::uint64_t> nextSerial{1};
}  // namespace

AttributeKey::AttributeKey(std::string_view raw) {
    auto& table = keyTable();
    std::lock_guard lock(table.mutex);
    // For a name already present, emplace returns the existing element, so both keys get the same
    // address.
    raw_ = &*table.names.emplace(raw).first;
}

// The local static interns the name on the first call; later calls copy the pointer without taking
// the table's lock.
#define TOVU_STANDARD_KEY(name, raw)        \
    AttributeKey AttributeKey::name() {     \
        static const AttributeKey key{raw}; \
        return key;                         \
    }
TOVU_STANDARD_KEY(font, "NSFont")
TOVU_STANDARD_KEY(foregroundColor, "NSColor")
TOVU_STANDARD_KEY(backgroundColor, "NSBackgroundColor")
TOVU_STANDARD_KEY(paragraphStyle, "NSParagraphStyle")
TOVU_STANDARD_KEY(kern, "NSKern")
TOVU_STANDARD_KEY(baselineOffset, "NSBaselineOffset")
TOVU_STANDARD_KEY(underlineStyle, "NSUnderline")
TOVU_STANDARD_KEY(underlineColor, "NSUnderlineColor")
TOVU_STANDARD_KEY(strikethroughStyle, "NSStrikethrough")
TOVU_STANDARD_KEY(strikethroughColor, "NSStrikethroughColor")
TOVU_STANDARD_KEY(link, "NSLink")
TOVU_STANDARD_KEY(toolTip, "NSToolTip")
#undef TOVU_STANDARD_KEY

AttributeObject::AttributeObject() : serial_(nextSerial.fetch_add(1)) {
    auto& registry = objectRegistry();
    std::lock_guard lock(registry.mutex);
    registry.objects.emplace(serial_, this);
}

AttributeObject::~AttributeObject() {
    auto& registry = objectRegistry();
    std::lock_guard lock(registry.mutex);
    registry.objects.erase(serial_);
}

std::shared_ptr<AttributeObject> AttributeObject::find(std::uint64_t serial) {
    auto& registry = objectRegistry();
    // Held until the weak pointer has been locked: the destructor needs this mutex to erase its
    // entry, so the pointer found cannot dangle meanwhile.
    std::lock_guard lock(registry.mutex);
    auto it = registry.objects.find(serial);
    // An object that is being destroyed is still registered until its destructor takes the lock;
    // its weak pointer has expired by then, so it is not handed out.
    return it == registry.objects.end() ? nullptr : it->second->weak_from_this().lock();
}

// A bool does not count as a number and gives nullopt.
std::optional<double> AttributeValue::number() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

bool operator==(const AttributeValue& a, const AttributeValue& b) {
    // Kinds must match first: the int64 1 and the double 1.0 are unequal, although number() gives
    // 1.0 for both.
    if (a.value_.index() != b.value_.index()) return false;
    if (auto* o = std::get_if<AttributeValue::Object>(&a.value_)) {
        const auto& p = std::get<AttributeValue::Object>(b.value_);
        // Also covers two null objects; the next check keeps a single null from being
        // dereferenced.
        if (*o == p) return true;
        if (!*o || !p) return false;
        return (*o)->isEqual(*p);
    }
    return a.value_ == b.value_;
}

Attributes::Attributes(std::initializer_list<std::pair<AttributeKey, AttributeValue>> entries) {
    // When a key is listed twice, the later value wins.
    for (const auto& [k, v] : entries) set(k, v);
}

// The result points into entries_, so a later set or remove may invalidate it.
const AttributeValue* Attributes::get(AttributeKey key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, AttributeKey k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

void Attributes::set(AttributeKey key, AttributeValue value) {
    // Finds the key's entry or the place where it belongs, so inserting there keeps the order.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, AttributeKey k) { return e.first < k; });
    if (it != entries_.end() && it->first == key)
        it->second = std::move(value);
    else
        entries_.insert(it, {key, std::move(value)});
}

void Attributes::remove(AttributeKey key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, AttributeKey k) { return e.first < k; });
    if (it != entries_.end() && it->first == key) entries_.erase(it);
}

void Attributes::merge(const Attributes& other) {
    for (const auto& [k, v] : other.entries_) set(k, v);
}

}  // namespace tovu::ui
