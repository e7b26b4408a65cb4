/*
 * Turns JSON text into a value tree and a value tree back into text. For parsing, nlohmann's SAX
 * parser drives a builder that collects finished values on a stack of its own. Encoding has two
 * routes: one converts to a nlohmann tree and dumps it, the other appends straight to a string.
 * Both take their number rules from toNlohmann and leave invalid UTF-8 to nlohmann's replacing
 * dump, so a change to escaping or numbers must keep the two in step. The walks over a finished
 * tree recurse once per container level and so rest on the depth limit kept while parsing.
 */
#include "TovuCore/AgentBridge/MCPJSON.h"

#include "TovuPlatform/text/AsciiRuns.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

namespace tovu {

namespace {

// Builds the tree with a stack of open containers, refusing nesting beyond the limit before it is
// built (nlohmann's SAX parser keeps its own state on the heap, so nothing here recurses).
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Stays empty until the outermost value is complete, so parse() can tell an unfinished tree
    // from a parsed null.
    std::optional<MCPJSON> result;

    bool null() override { return add(MCPJSON()); }
    bool boolean(bool value) override { return add(MCPJSON(value)); }
    bool number_integer(number_integer_t value) override { return add(MCPJSON(std::int64_t(value))); }
    bool number_unsigned(number_unsigned_t value) override {
        // 9223372036854775807 still keeps its exact digits; one more no longer fits in 64 signed
        // bits and is held only as a double.
        if (value <= std::uint64_t(INT64_MAX)) {
            return add(MCPJSON(std::int64_t(value)));
        }
        return add(MCPJSON(double(value)));
    }
    // A literal such as 3.0 arrives here, so exactInteger() gives nothing for it although the
    // value is whole.
    bool number_float(number_float_t value, const string_t&) override { return add(MCPJSON(double(value))); }
    bool string(string_t& value) override { return add(MCPJSON(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(false); }
    // The key waits in the object's own frame. A nested container pushes another frame on top, so
    // the key is still there when that container closes and is added under it.
    bool key(string_t& value) override {
        frames_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    // Returning false makes sax_parse report the error through its result instead of by an
    // exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // An open container. Only the member chosen by isArray is filled; key is used by objects
    // alone, between a key and its value.
    struct Frame {
        bool isArray;
        MCPJSON::Array array;
        MCPJSON::Object object;
        std::string key;
    };

    bool open(bool isArray) {
        // Checked before pushing: 512 containers may be open at once and the 513th ends the parse.
        // Plain values inside the deepest one do not count.
        if (frames_.size() >= MCPJSON::maxDepth) {
            return false;
        }
        frames_.push_back(Frame{isArray, {}, {}, {}});
        return true;
    }

    bool close() {
        // The frame has to leave the stack before add() runs, because add() puts the value into
        // whatever is on top, which must now be the parent. For the outermost container the stack
        // is then empty and the value becomes the result.
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return frame.isArray ? add(MCPJSON(std::move(frame.array))) : add(MCPJSON(std::move(frame.object)));
    }

    bool add(MCPJSON value) {
        if (frames_.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (top.isArray) {
            top.array.push_back(std::move(value));
        } else {
            // A repeated key keeps the last value: {"a":1,"a":2} gives a = 2. The key is not moved
            // from when the member already exists, hence the clear() that follows.
            top.object.insert_or_assign(std::move(top.key), std::move(value));
            top.key.clear();
        }
        return true;
    }

    std::vector<Frame> frames_;
};

}  // namespace

std::optional<MCPJSON> MCPJSON::parse(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        // Strict mode also refuses text after the value, such as "1 2". A false returned by any
        // Builder callback, the depth refusal included, ends up in ok.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!ok || !builder.result) {
        return std::nullopt;
    }
    return std::move(builder.result);
}

std::optional<bool> MCPJSON::boolean() const {
    if (const bool* value = std::get_if<bool>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

// Gives the rounded double even when the exact integer is held too: 9007199254740993 comes back as
// 9007199254740992.
std::optional<double> MCPJSON::number() const {
    if (const Number* value = std::get_if<Number>(&value_)) {
        return value->value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> MCPJSON::exactInteger() const {
    if (const Number* value = std::get_if<Number>(&value_)) {
        return value->exact;
    }
    return std::nullopt;
}

std::optional<std::string> MCPJSON::string() const {
    if (const std::string* value = stringRef()) {
        return *value;
    }
    return std::nullopt;
}

// The pointer refers into this value's own map, so it lasts only as long as that member does. The
// map's transparent comparison looks the key up without building a std::string.
const MCPJSON* MCPJSON::find(std::string_view key) const {
    const Object* members = object();
    if (members == nullptr) {
        return nullptr;
    }
    auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

std::optional<MCPJSON> MCPJSON::operator[](std::string_view key) const {
    if (const MCPJSON* member = find(key)) {
        return *member;
    }
    return std::nullopt;
}

namespace {

// Fills out from value and gives false as soon as a number in it is not finite; out is then only
// partly built and must be dropped.
bool toNlohmann(const MCPJSON& value, nlohmann::json& out) {
    // kind() is the variant's index cast to Kind, so the unchecked dereferences below hold only
    // while the enum and the variant list their cases in the same order.
    switch (value.kind()) {
        case MCPJSON::Kind::null:
            out = nullptr;
            return true;
        case MCPJSON::Kind::boolean:
            out = *value.boolean();
            return true;
        case MCPJSON::Kind::number: {
            // Comes before the double is looked at, since going through the double would change
            // the digits of integers above 2^53.
            if (std::optional<std::int64_t> exact = value.exactInteger()) {
                out = *exact;
                return true;
            }
            double number = *value.number();
            if (!std::isfinite(number)) {
                return false;
            }
            // 2.0 is written as 2, -0.0 as 0, and 2.5 stays a double. The bound also keeps the
            // cast to a 64-bit integer within range.
            if (std::round(number) == number && std::fabs(number) < 1e15) {
                out = std::int64_t(number);
            } else {
                out = number;
            }
            return true;
        }
        case MCPJSON::Kind::string:
            out = *value.stringRef();
            return true;
        case MCPJSON::Kind::array: {
            out = nlohmann::json::array();
            auto& elements = out.get_ref<nlohmann::json::array_t&>();
            elements.reserve(value.array()->size());
            for (const MCPJSON& element : *value.array()) {
                // The reference from emplace_back is used only until the recursive call returns,
                // before the next element is added.
                if (!toNlohmann(element, elements.emplace_back())) {
                    return false;
                }
            }
            return true;
        }
        case MCPJSON::Kind::object: {
            out = nlohmann::json::object();
            auto& members = out.get_ref<nlohmann::json::object_t&>();
            for (const auto& [key, member] : *value.object()) {
                if (!toNlohmann(member, members[key])) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> MCPJSON::encoded() const {
    nlohmann::json tree;
    if (!toNlohmann(*this, tree)) {
        return std::nullopt;
    }
    // Keys may be invalid UTF-8 too; the replacing handler covers both.
    return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (a shortest form of a scalar
// value), or 0 when it is not one.
std::size_t validSequence(std::string_view text) {
    // The text must not be empty, as its first byte is read without a check; the later bytes are
    // checked against the length.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    const auto continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < text.size() && byte(at) >= low && byte(at) <= high;
    };
    if (lead < 0x80) return 1;
    // Leads C0 and C1 could only start overlong forms of ASCII, so the two-byte range begins at
    // C2.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte carries the special limits: after E0 it starts at A0 to refuse overlong
        // forms, after ED it ends at 9F to refuse surrogates. E2 82 AC passes and gives 3.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 the second byte starts at 90, again against overlong forms; after F4 it ends at
        // 8F, as scalar values stop at U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// A text as nlohmann writes it without escaping beyond ASCII: runs that need no escape are copied
// whole, which is most of a note. A text that is not valid UTF-8 goes through nlohmann itself, so
// that its replacement characters are exactly the ones encoded() writes.
void appendText(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.push_back('"');
    // Bytes before copied are already in out; those from copied to at need no escape and are still
    // to be copied. For a"b the quote is met at 1, "a" and the escape are written, and both move
    // to 2.
    std::size_t copied = 0, at = 0;
    while (at < text.size()) {
        at += platform::asciiRunLength(text.substr(at), 0x20, '"', '\\');
        if (at == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = validSequence(text.substr(at));
            if (length == 0) {
                // Drops the opening quote and all that was written of this text, because the dump
                // writes the whole text again with its own quotes.
                out.resize(start);
                out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            at += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
        copied = ++at;
    }
    out.append(text.substr(copied));
    out.push_back('"');
}

// Upper bound of the written length where no text needs escapes; a guess to reserve by.
std::size_t estimatedLength(const MCPJSON& value) {
    switch (value.kind()) {
        case MCPJSON::Kind::string:
            return value.stringRef()->size() + 2;
        case MCPJSON::Kind::array: {
            std::size_t length = 2;
            for (const MCPJSON& element : *value.array()) length += estimatedLength(element) + 1;
            return length;
        }
        case MCPJSON::Kind::object: {
            std::size_t length = 2;
            // The 4 covers two quotes, a colon and a comma, so {"a":true} counts 2 + 1 + 4 + 24 =
            // 31.
            for (const auto& [key, member] : *value.object()) length += key.size() + 4 + estimatedLength(member);
            return length;
        }
        default:
            return 24;
    }
}

// Appends the value to out. On false, out ends in the middle of the text, so the caller has to
// discard it.
bool appendValue(std::string& out, const MCPJSON& value) {
    switch (value.kind()) {
        case MCPJSON::Kind::null:
            out += "null";
            return true;
        case MCPJSON::Kind::boolean:
            out += *value.boolean() ? "true" : "false";
            return true;
        case MCPJSON::Kind::number: {
            // Numbers are few and short: nlohmann writes them, so they read back as encoded() has them.
            nlohmann::json number;
            if (!toNlohmann(value, number)) return false;
            out += number.dump();
            return true;
        }
        case MCPJSON::Kind::string:
            appendText(out, *value.stringRef());
            return true;
        case MCPJSON::Kind::array: {
            out.push_back('[');
            bool first = true;
            for (const MCPJSON& element : *value.array()) {
                if (!first) out.push_back(',');
                first = false;
                if (!appendValue(out, element)) return false;
            }
            out.push_back(']');
            return true;
        }
        case MCPJSON::Kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : *value.object()) {
                if (!first) out.push_back(',');
                first = false;
                appendText(out, key);
                out.push_back(':');
                if (!appendValue(out, member)) return false;
            }
            out.push_back('}');
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> MCPJSON::encodedLine(const MCPJSON& value) {
    std::string line;
    line.reserve(estimatedLength(value) + 1);
    if (!appendValue(line, value)) return std::nullopt;
    // Line feeds inside texts and keys are escaped, so this is the only raw one and a reader can
    // split messages at it.
    line.push_back('\n');
    return line;
}

std::string MCPJSON::jsonText() const {
    std::optional<std::string> text = encoded();
    // A caller cannot tell this fallback from a real empty object; encoded() keeps the two apart.
    return text ? std::move(*text) : std::string("{}");
}

bool operator==(const MCPJSON& a, const MCPJSON& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case MCPJSON::Kind::null:
            return true;
        case MCPJSON::Kind::boolean:
            return a.boolean() == b.boolean();
        case MCPJSON::Kind::number:
            // The exact integers take no part, so 9007199254740993 equals 9007199254740992: both
            // round to the same double.
            return *a.number() == *b.number();
        case MCPJSON::Kind::string:
            return *a.stringRef() == *b.stringRef();
        case MCPJSON::Kind::array:
            return *a.array() == *b.array();
        case MCPJSON::Kind::object:
            return *a.object() == *b.object();
    }
    return false;
}

}  // namespace tovu
