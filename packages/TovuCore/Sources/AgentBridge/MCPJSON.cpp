#include "TovuCore/AgentBridge/MCPJSON.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <type_traits>
#include <utility>

namespace tovu {

namespace {

// Builds the tree with a stack of open containers, refusing nesting beyond the limit before it is
// built (nlohmann's SAX parser keeps its own state on the heap, so nothing here recurses).
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<MCPJSON> result;

    bool null() override { return add(MCPJSON()); }
    bool boolean(bool value) override { return add(MCPJSON(value)); }
    bool number_integer(number_integer_t value) override { return add(MCPJSON(std::int64_t(value))); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= std::uint64_t(INT64_MAX)) {
            return add(MCPJSON(std::int64_t(value)));
        }
        return add(MCPJSON(double(value)));
    }
    bool number_float(number_float_t value, const string_t&) override { return add(MCPJSON(double(value))); }
    bool string(string_t& value) override { return add(MCPJSON(std::move(value))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& value) override {
        frames_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool isArray;
        MCPJSON::Array array;
        MCPJSON::Object object;
        std::string key;
    };

    bool open(bool isArray) {
        if (frames_.size() >= MCPJSON::maxDepth) {
            return false;
        }
        frames_.push_back(Frame{isArray, {}, {}, {}});
        return true;
    }

    bool close() {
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

// The tree nlohmann writes; a consumed value gives its texts up to it. `bytes` counts the texts and
// keys, a near estimate of the written length for a tree of long texts.
template <typename Value>
bool toNlohmann(Value&& value, nlohmann::json& out, std::size_t& bytes) {
    constexpr bool consuming = !std::is_lvalue_reference_v<Value>;
    bytes += 8;
    switch (value.kind()) {
        case MCPJSON::Kind::null:
            out = nullptr;
            return true;
        case MCPJSON::Kind::boolean:
            out = *value.boolean();
            return true;
        case MCPJSON::Kind::number: {
            if (std::optional<std::int64_t> exact = value.exactInteger()) {
                out = *exact;
                return true;
            }
            double number = *value.number();
            if (!std::isfinite(number)) {
                return false;
            }
            if (std::round(number) == number && std::fabs(number) < 1e15) {
                out = std::int64_t(number);
            } else {
                out = number;
            }
            bytes += 24;
            return true;
        }
        case MCPJSON::Kind::string:
            bytes += value.stringRef()->size();
            if constexpr (consuming) {
                out = std::move(*value.stringRef());
            } else {
                out = *value.stringRef();
            }
            return true;
        case MCPJSON::Kind::array: {
            out = nlohmann::json::array();
            auto& elements = out.template get_ref<nlohmann::json::array_t&>();
            elements.reserve(value.array()->size());
            for (auto& element : *value.array()) {
                bool converted = false;
                if constexpr (consuming) {
                    converted = toNlohmann(std::move(element), elements.emplace_back(), bytes);
                } else {
                    converted = toNlohmann(element, elements.emplace_back(), bytes);
                }
                if (!converted) {
                    return false;
                }
            }
            return true;
        }
        case MCPJSON::Kind::object: {
            out = nlohmann::json::object();
            auto& members = out.template get_ref<nlohmann::json::object_t&>();
            for (auto& [key, member] : *value.object()) {
                bytes += key.size();
                bool converted = false;
                if constexpr (consuming) {
                    converted = toNlohmann(std::move(member), members[key], bytes);
                } else {
                    converted = toNlohmann(member, members[key], bytes);
                }
                if (!converted) {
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
    std::size_t bytes = 0;
    if (!toNlohmann<const MCPJSON&>(*this, tree, bytes)) {
        return std::nullopt;
    }
    // Keys may be invalid UTF-8 too; the replacing handler covers both.
    return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> MCPJSON::encodedLine(MCPJSON&& value) {
    nlohmann::json tree;
    std::size_t bytes = 0;
    if (!toNlohmann<MCPJSON>(std::move(value), tree, bytes)) {
        return std::nullopt;
    }
    std::string line;
    line.reserve(bytes + 1);
    // What dump() does, into a buffer of our own sizing.
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, std::string>(line), ' ',
                                                        nlohmann::json::error_handler_t::replace);
    writer.dump(tree, false, false, 0);
    line.push_back('\n');
    return line;
}

std::string MCPJSON::jsonText() const {
    std::optional<std::string> text = encoded();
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
