#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// One JSON value as the MCP server reads and writes its messages: a plain, copyable tree of
// booleans, numbers, texts, arrays, objects and null. It knows nothing of JSON-RPC.
//
// Contract:
// - Every number is held as a double. A number parsed from an integer literal that fits in 64
//   signed bits also keeps that integer exactly (exactInteger()), so that a request id above 2^53
//   is echoed with the digits the client sent; equality still compares the doubles (0 equals -0, a
//   not-a-number equals nothing).
// - parse() takes the text's UTF-8 bytes as exactly one JSON value (surrounding white space
//   allowed) and gives nothing for anything else, including nesting deeper than maxDepth arrays
//   and objects. It never recurses, so hostile nesting cannot overflow the stack; a value it gives
//   is at most maxDepth deep, which destroying and encoding it handle.
// - Encoding writes a whole number below 1e15 in magnitude as an integer, and an exact integer of
//   any size with its digits; every other number in a floating-point form that reads back to the
//   same double. A not-a-number or infinite number cannot be encoded. Texts that are not valid
//   UTF-8 are written with each invalid sequence replaced by U+FFFD, so a file name in another
//   encoding never stops a message from going out. "/" is never escaped; object members are
//   written in ascending key order (byte order, which is code point order).
class MCPJSON {
public:
    using Array = std::vector<MCPJSON>;
    using Object = std::map<std::string, MCPJSON, std::less<>>;

    enum class Kind { boolean, number, string, array, object, null };

    static constexpr std::size_t maxDepth = 512;

    MCPJSON() = default;  // null
    MCPJSON(std::nullptr_t) {}
    MCPJSON(bool value) : value_(value) {}
    MCPJSON(double value) : value_(Number{value, std::nullopt}) {}
    MCPJSON(int value) : value_(Number{double(value), value}) {}
    MCPJSON(std::int64_t value) : value_(Number{double(value), value}) {}
    MCPJSON(std::string value) : value_(std::move(value)) {}
    MCPJSON(std::string_view value) : value_(std::string(value)) {}
    MCPJSON(const char* value) : value_(std::string(value)) {}
    MCPJSON(Array value) : value_(std::move(value)) {}
    MCPJSON(Object value) : value_(std::move(value)) {}

    static std::optional<MCPJSON> parse(std::string_view text);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isObject() const { return kind() == Kind::object; }
    bool isNull() const { return kind() == Kind::null; }

    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<std::int64_t> exactInteger() const;
    std::optional<std::string> string() const;
    // The text of a string without copying it; null for every other case.
    const std::string* stringRef() const { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Object* object() const { return std::get_if<Object>(&value_); }

    // A copy of the member's value when this is an object with that key; nothing otherwise.
    std::optional<MCPJSON> operator[](std::string_view key) const;
    // The same without copying: null when there is no such member.
    const MCPJSON* find(std::string_view key) const;

    // Compact JSON text with sorted keys; "{}" when the value holds a number that cannot be encoded.
    std::string jsonText() const;
    // The same, or nothing when the value cannot be encoded.
    std::optional<std::string> encoded() const;
    // The text of encoded() and one line feed, written straight from the value into one buffer
    // sized beforehand: no second tree is made, so a message carrying a file in Base64 is held
    // once beside its line, and runs of text that need no escape are copied whole.
    static std::optional<std::string> encodedLine(const MCPJSON& value);

    friend bool operator==(const MCPJSON& a, const MCPJSON& b);

private:
    struct Number {
        double value;
        std::optional<std::int64_t> exact;
    };
    std::variant<bool, Number, std::string, Array, Object, std::monostate> value_ = std::monostate{};
};

}  // namespace tovu
