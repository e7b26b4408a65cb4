#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The desktop's handling of files and addresses outside Tovu, over GIO: which application opens a file, opening
// it there, and showing it in the file manager. Applications and defaults come from the desktop
// entries and mimeapps.list files of the XDG folders, as the desktop itself reads them. Any
// thread; each call may block briefly (a file's first bytes are read to tell its type; revealing
// waits at most two seconds for the file manager to answer).
namespace tovu::platform::workspace {

// The display name of the application the desktop would open `file` with, or none when no
// application is set up for its type (or the file cannot be read).
std::optional<std::string> defaultApplicationName(const std::filesystem::path& file);

// Hands an address (https:, mailto:, ...) to the application the desktop has for its scheme. False
// when none is set up or it could not be started. Like the file calls, it opens whatever it is
// given: callers decide which addresses may leave Tovu.
bool openURL(const std::string& url);

// Opens `file` in that application. False when there is none or it could not be started. Callers
// that open what notes link to go through their own guard first; this opens whatever it is given.
bool openWithDefaultApplication(const std::filesystem::path& file);

// Shows `file` selected in the file manager through the session bus's
// org.freedesktop.FileManager1.ShowItems; when no file manager answers, opens the folder holding it
// in the folder's default application. False when neither worked.
bool revealInFileManager(const std::filesystem::path& file);

}  // namespace tovu::platform::workspace
