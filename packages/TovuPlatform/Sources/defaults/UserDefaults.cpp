/*
 * Keeps each domain's preferences as one JSON object in a file of its own. Every getter goes
 * through object, which reads the file anew, so changes by other processes are seen, and falls
 * back to the defaults registered in memory. Every write goes through change, which holds a lock
 * file while it reads, edits and replaces the values, so writers do not lose each other's changes.
 * Readers take no file lock.
 */
#include "TovuPlatform/defaults/UserDefaults.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <fcntl.h>
#include <sys/file.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tovu::platform {
namespace {

// JSON has no type for bytes, so they are stored as an object with this single key and a base64
// string.
constexpr const char* dataKey = "$data";

std::optional<nlohmann::json> parsedObject(const std::string& text) {
    // The false turns exceptions off: malformed text gives a discarded value, which is tested
    // next.
    nlohmann::json values = nlohmann::json::parse(text, nullptr, false);
    if (values.is_discarded() || !values.is_object()) {
        return std::nullopt;
    }
    return values;
}

// An object with further keys beside this one remains an ordinary dictionary.
bool isData(const nlohmann::json& value) {
    return value.is_object() && value.size() == 1 && value.contains(dataKey) && value[dataKey].is_string();
}

// Reads the number a text begins with and ignores what follows: " +12abc" gives 12. from_chars
// accepts neither leading space nor a plus sign, so both are removed first. Text without a number,
// or with one out of range for the type, gives none.
template <typename Number>
std::optional<Number> leadingNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    Number number{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> numberOf(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_string()) {
        return leadingNumber<double>(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path UserDefaults::defaultFolder() { return configDirectory() / "tovu" / "preferences"; }

UserDefaults& UserDefaults::standard() {
    // Never destroyed: work still running on the shared pool when the process exits reads it.
    static UserDefaults& defaults = *new UserDefaults(defaultFolder(), std::string(applicationDomain));
    return defaults;
}

std::unique_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    // The name becomes part of a file name, so it may not contain a slash or begin with a dot. The
    // explicit length 2 keeps the NUL character in the searched set.
    if (name.empty() || name.starts_with('.') ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return nullptr;
    }
    return std::make_unique<UserDefaults>(defaultFolder(), std::string(name));
}

// file_ and lockFile_ are built from folder_ and domain_, so the class must declare those two
// first.
UserDefaults::UserDefaults(std::filesystem::path folder, std::string domain)
    : folder_(std::move(folder)),
      domain_(std::move(domain)),
      file_(folder_ / (domain_ + ".json")),
      lockFile_(folder_ / (domain_ + ".json.lock")) {}

// For readers, a file that is missing, unreadable or not a JSON object counts as empty and is left
// where it is.
nlohmann::json UserDefaults::storedValues() const {
    try {
        return parsedObject(readFile(file_)).value_or(nlohmann::json::object());
    } catch (const FileError&) {
        return nlohmann::json::object();
    }
}

// Call this only with the lock held, since it may move the file. Only a missing file simply counts
// as empty; other failures set the file aside first, because the write that follows would replace
// it.
nlohmann::json UserDefaults::storedValuesForChange() const {
    std::optional<nlohmann::json> values;
    try {
        values = parsedObject(readFile(file_));
    } catch (const FileError& error) {
        if (error.isMissing()) {
            return nlohmann::json::object();
        }
    }
    if (!values) {
        // Whatever is there may still matter to someone; keep it under a name of its own.
        moveToFreeName(file_, folder_, domain_ + ".unreadable.json");
        return nlohmann::json::object();
    }
    return *values;
}

void UserDefaults::change(const std::function<bool(nlohmann::json&)>& apply) {
    createDirectories(folder_, 0700);
    // Each call opens the lock file anew, and flock belongs to the open file, so this also keeps
    // threads of one process apart. For the same reason a nested change on the same domain would
    // wait forever.
    FileDescriptor lock(::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) {
        throw FileError::fromErrno(errno, "open the lock", lockFile_);
    }
    // A signal can interrupt the wait, which is no failure; the call is repeated.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw FileError::fromErrno(errno, "lock", lockFile_);
        }
    }
    // Values must be read after the lock is taken, or a change made by another writer while
    // waiting would be overwritten.
    nlohmann::json values = storedValuesForChange();
    if (!apply(values)) return;
    writeFileAtomically(file_, values.dump(2) + "\n", 0600);
}

std::optional<nlohmann::json> UserDefaults::object(std::string_view key) const {
    std::string name(key);
    nlohmann::json stored = storedValues();
    // A stored value wins over a registered one, even when it is a JSON null.
    if (auto found = stored.find(name); found != stored.end()) {
        return *found;
    }
    std::lock_guard guard(registrationLock_);
    if (auto found = registered_.find(name); found != registered_.end()) {
        return *found;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    // Numbers become their JSON text, 1.5 giving "1.5". Booleans, arrays and objects give none.
    if (value->is_number()) {
        return value->dump();
    }
    return std::nullopt;
}

// Text is true for "yes" or "true" in either case, or when it begins with a whole number other
// than 0. The text "0.5" is therefore false, as only its 0 is read, while the stored number 0.5 is
// true.
bool UserDefaults::boolValue(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    if (!value) {
        return false;
    }
    if (value->is_string()) {
        const std::string text = lowercasedASCII(value->get<std::string>());
        if (text == "yes" || text == "true") {
            return true;
        }
        return leadingNumber<std::int64_t>(text).value_or(0) != 0;
    }
    return numberOf(*value).value_or(0) != 0;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    if (!value) {
        return 0;
    }
    // Integers skip the way through double, which would lose digits above 2^53.
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    double number = numberOf(*value).value_or(0);
    // Text such as "inf" parses to a value that is not finite, which clamp could not turn into a
    // sensible integer.
    if (!std::isfinite(number)) {
        return 0;
    }
    constexpr double limit = 9.2e18;  // inside int64, so the conversion below is defined
    return static_cast<std::int64_t>(std::clamp(number, -limit, limit));
}

double UserDefaults::doubleValue(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    return value ? numberOf(*value).value_or(0) : 0;
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    if (!value || !isData(*value)) {
        return std::nullopt;
    }
    return base64Decode((*value)[dataKey].get_ref<const std::string&>());
}

std::optional<nlohmann::json> UserDefaults::array(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    return value && value->is_array() ? value : std::nullopt;
}

std::optional<nlohmann::json> UserDefaults::dictionary(std::string_view key) const {
    std::optional<nlohmann::json> value = object(key);
    // Stored bytes are objects too, so they are excluded here and reached through data.
    return value && value->is_object() && !isData(*value) ? value : std::nullopt;
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
    // A value already stored costs no rewrite: each one syncs the file and its folder.
    change([&](nlohmann::json& values) {
        const std::string name(key);
        // The comparison is by value, so 1 and 1.0 are equal and the form already stored stays.
        if (const auto found = values.find(name); found != values.end() && *found == value) return false;
        values[name] = std::move(value);
        return true;
    });
}

void UserDefaults::setData(std::string_view key, const std::vector<std::uint8_t>& bytes) {
    set(key, nlohmann::json{{dataKey, base64Encode(bytes)}});
}

void UserDefaults::remove(std::string_view key) {
    // Removing an absent key erases nothing and so skips the write. A registered default for the
    // key shows through again afterwards.
    change([&](nlohmann::json& values) { return values.erase(std::string(key)) > 0; });
}

// The callback runs under the lock, so reading and replacing the value is one step for other
// writers. It sees only the stored value, not a registered default, and returning none leaves
// things as they are rather than removing the key. It must not write to the same domain, as that
// would wait for the lock held here.
void UserDefaults::update(
    std::string_view key,
    const std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)>& change) {
    this->change([&](nlohmann::json& values) {
        const auto found = values.find(std::string(key));
        std::optional<nlohmann::json> changed =
            change(found == values.end() ? std::nullopt : std::optional<nlohmann::json>(*found));
        if (!changed || (found != values.end() && *found == *changed)) return false;
        values[std::string(key)] = std::move(*changed);
        return true;
    });
}

void UserDefaults::registerDefaults(const nlohmann::json& values) {
    if (!values.is_object()) {
        return;
    }
    std::lock_guard guard(registrationLock_);
    // Keys registered again take the new value and the others stay. Nothing is written to the
    // file.
    registered_.update(values);
}

}  // namespace tovu::platform
