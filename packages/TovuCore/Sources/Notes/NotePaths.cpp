/*
 * Cuts slash-separated paths into folder, name and extension and joins them again, purely on the
 * text. The cutting functions return views into their argument, so the caller's string must
 * outlive them; `joined` returns a string of its own.
 */
#include "TovuCore/Notes/NotePaths.h"

#include "TovuPlatform/text/CaseMapping.h"

namespace tovu::note_paths {

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view stem(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension, so ".hidden" stays whole.
    if (dot == std::string_view::npos || dot == 0) return path;
    // The folder stays in the result: "a/b.md" gives "a/b".
    return path.substr(0, path.size() - (name.size() - dot));
}

std::string_view extension(std::string_view path) {
    const std::string_view name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string joined(std::string_view folder, std::string_view name) {
    // No leading slash is added at the root. Neither part is checked for slashes of its own.
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return platform::caseInsensitiveCompare(a, b) == 0; }

}  // namespace tovu::note_paths
