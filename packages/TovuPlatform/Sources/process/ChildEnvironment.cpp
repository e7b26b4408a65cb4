/*
 * Keeps a private copy of the environment as strings, plus an array of pointers into them that
 * each change rebuilds.
 */
#include "TovuPlatform/process/ChildEnvironment.h"

extern char** environ;

namespace tovu::platform {

namespace {

bool names(std::string_view entry, std::string_view name) {
    // The length test keeps the index in range, and the "=" keeps "PATH" from matching "PATHS=x".
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

ChildEnvironment::ChildEnvironment() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries_.emplace_back(*entry);
    point();
}

ChildEnvironment& ChildEnvironment::set(std::string_view name, std::string_view value) {
    remove(name);
    entries_.push_back(std::string(name).append("=").append(value));
    point();
    return *this;
}

ChildEnvironment& ChildEnvironment::remove(std::string_view name) {
    std::erase_if(entries_, [&](const std::string& entry) { return names(entry, name); });
    point();
    return *this;
}

void ChildEnvironment::point() {
    // Adding or erasing entries can move the strings, and short ones hold their characters inside
    // the object, so old pointers cannot be kept.
    pointers_.clear();
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace tovu::platform
