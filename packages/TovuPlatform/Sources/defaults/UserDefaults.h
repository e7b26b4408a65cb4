#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// The user's settings of one domain: typed values under text keys, kept as one JSON object in
// "<domain>.json". Every read goes to the file afresh and every change rewrites it atomically
// under an exclusive lock, so separate processes can share a domain (the application and its
// share program share the app-group suite). A missing file reads as empty; a file that cannot be
// read or parsed also reads as empty, and the next change sets it aside as
// "<domain>.unreadable.json" instead of writing over it.
//
// Values are JSON: text, numbers, booleans, lists and maps; bytes are kept as {"$data": base64}.
// The typed readers convert the way the platform's defaults do ("YES" reads as true, "42" as 42).
class UserDefaults {
public:
    // The application's own domain, which outside agents open as a suite.
    static constexpr std::string_view applicationDomain = "app.tovu.mac";

    // Where the domains live: the configuration folder, then "tovu/preferences".
    static std::filesystem::path defaultFolder();

    // The process's standard defaults, the application domain in the default folder.
    static UserDefaults& standard();

    // The suite of that name in the default folder; null when the name cannot name a file
    // (empty, with "/" or NUL, or starting with ".").
    static std::unique_ptr<UserDefaults> suite(std::string_view name);

    UserDefaults(std::filesystem::path folder, std::string domain);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered one, else absent.
    std::optional<nlohmann::json> object(std::string_view key) const;
    // Text, or a number written as text.
    std::optional<std::string> string(std::string_view key) const;
    // False when absent or not convertible.
    bool boolValue(std::string_view key) const;
    // 0 when absent or not convertible; fractions are cut off.
    std::int64_t integer(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    std::optional<std::vector<std::uint8_t>> data(std::string_view key) const;
    std::optional<nlohmann::json> array(std::string_view key) const;
    std::optional<nlohmann::json> dictionary(std::string_view key) const;

    // Changes write the file before they return and throw a FileError when they cannot. One that
    // leaves the stored values as they were writes nothing.
    void set(std::string_view key, nlohmann::json value);
    void setData(std::string_view key, const std::vector<std::uint8_t>& bytes);
    void remove(std::string_view key);
    // One read, change and write of the value under `key` under the domain's lock, so that two
    // processes changing one value cannot lose each other's change. `change` gets the stored
    // value (absent when there is none; registered values do not count) and answers the value to
    // store, or absent to leave the file as it is. It must not touch this domain itself.
    void update(std::string_view key,
                const std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>&)>& change);

    // Values that apply while the domain stores none of its own; they live in this object only.
    void registerDefaults(const nlohmann::json& values);

    const std::filesystem::path& filePath() const noexcept { return file_; }

private:
    nlohmann::json storedValues() const;
    nlohmann::json storedValuesForChange() const;
    // Writes only when `apply` answers true.
    void change(const std::function<bool(nlohmann::json&)>& apply);

    std::filesystem::path folder_;
    std::string domain_;
    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    mutable std::mutex registrationLock_;
    nlohmann::json registered_ = nlohmann::json::object();
};

}  // namespace tovu::platform
