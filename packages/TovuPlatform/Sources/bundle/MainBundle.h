#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The running program's information dictionary: its version ("CFBundleShortVersionString"), build
// ("CFBundleVersion") and similar keys. A program sets it once at start from what its build knows;
// a library reads it. Until it is set, every key is absent.
namespace tovu::platform::MainBundle {

void setInfo(std::map<std::string, std::string, std::less<>> info);

std::optional<std::string> object(std::string_view key);

}  // namespace tovu::platform::MainBundle
