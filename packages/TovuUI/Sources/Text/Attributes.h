#pragma once

#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/ParagraphStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovu::ui {

// The name of a text attribute. Keys are interned: making a key twice from the same raw string
// gives equal keys, and comparing two is a pointer comparison. Raw strings are kept exactly.
class AttributeKey {
public:
    explicit AttributeKey(std::string_view raw);

    const std::string& raw() const { return *raw_; }

    friend bool operator==(AttributeKey a, AttributeKey b) { return a.raw_ == b.raw_; }
    friend bool operator<(AttributeKey a, AttributeKey b) { return std::less<const std::string*>()(a.raw_, b.raw_); }

    // The standard keys the text system itself reads.
    static AttributeKey font();                // Font
    static AttributeKey foregroundColor();     // ColorValue
    static AttributeKey backgroundColor();     // ColorValue
    static AttributeKey paragraphStyle();      // ParagraphStyle
    static AttributeKey kern();                // double: points added after the unit's advance
    static AttributeKey baselineOffset();      // double: points the glyph is raised
    static AttributeKey underlineStyle();      // int64: UnderlineStyle
    static AttributeKey underlineColor();      // ColorValue
    static AttributeKey strikethroughStyle();  // int64: UnderlineStyle
    static AttributeKey strikethroughColor();  // ColorValue
    static AttributeKey link();                // text, or an AttributeObject standing for a web address
    static AttributeKey toolTip();             // text

private:
    const std::string* raw_;
};

// The low byte is the line's style; `patternDot` added to it draws the line dotted.
enum class UnderlineStyle : std::int64_t { none = 0, single = 1, thick = 2, doubled = 9, patternDot = 0x100 };

// A shared object carried as an attribute value (a rendering, a chip, a link card). Each gets a
// serial id when made; hosts keep the id and find the object again with `find`, never by address.
// Two values are equal when they are the same object unless a subclass says otherwise.
class AttributeObject : public std::enable_shared_from_this<AttributeObject> {
public:
    AttributeObject();
    virtual ~AttributeObject();
    AttributeObject(const AttributeObject&) = delete;
    AttributeObject& operator=(const AttributeObject&) = delete;

    std::uint64_t serialID() const { return serial_; }
    virtual bool isEqual(const AttributeObject& other) const { return this == &other; }

    // The live object with that id, held by a shared pointer somewhere; null otherwise.
    static std::shared_ptr<AttributeObject> find(std::uint64_t serial);

private:
    std::uint64_t serial_;
};

// The value of one attribute.
class AttributeValue {
public:
    using Object = std::shared_ptr<AttributeObject>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, ColorValue, Font, ParagraphStyle, Object>;

    AttributeValue(bool v) : value_(v) {}                                 // NOLINT: values convert implicitly
    AttributeValue(int v) : value_(static_cast<std::int64_t>(v)) {}       // NOLINT
    AttributeValue(std::int64_t v) : value_(v) {}                         // NOLINT
    AttributeValue(double v) : value_(v) {}                               // NOLINT
    AttributeValue(std::string v) : value_(std::move(v)) {}               // NOLINT
    AttributeValue(const char* v) : value_(std::string(v)) {}             // NOLINT
    AttributeValue(Color v) : value_(ColorValue(v)) {}                    // NOLINT
    AttributeValue(DynamicColor v) : value_(ColorValue(std::move(v))) {}  // NOLINT
    AttributeValue(ColorValue v) : value_(std::move(v)) {}                // NOLINT
    AttributeValue(Font v) : value_(std::move(v)) {}                      // NOLINT
    AttributeValue(ParagraphStyle v) : value_(v) {}                       // NOLINT
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<AttributeObject, T>>>
    AttributeValue(std::shared_ptr<T> v) : value_(Object(std::move(v))) {}  // NOLINT

    // The value when it holds that type, else null.
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }
    // The object when the value is an object of class T.
    template <typename T>
    std::shared_ptr<T> object() const {
        if (auto* o = std::get_if<Object>(&value_)) return std::dynamic_pointer_cast<T>(*o);
        return nullptr;
    }
    // A number as a double, whichever of int64 or double it holds.
    std::optional<double> number() const;
    const Storage& storage() const { return value_; }

    friend bool operator==(const AttributeValue& a, const AttributeValue& b);

private:
    Storage value_;
};

// The attributes of one unit: keys with their values, each key at most once.
class Attributes {
public:
    Attributes() = default;
    Attributes(std::initializer_list<std::pair<AttributeKey, AttributeValue>> entries);

    const AttributeValue* get(AttributeKey key) const;
    template <typename T>
    const T* get(AttributeKey key) const {
        const AttributeValue* v = get(key);
        return v ? v->get<T>() : nullptr;
    }
    void set(AttributeKey key, AttributeValue value);
    void remove(AttributeKey key);
    // Every entry of `other` over this one.
    void merge(const Attributes& other);
    bool contains(AttributeKey key) const { return get(key) != nullptr; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    friend bool operator==(const Attributes& a, const Attributes& b) { return a.entries_ == b.entries_; }

private:
    std::vector<std::pair<AttributeKey, AttributeValue>> entries_;  // sorted by key
};

}  // namespace tovu::ui
