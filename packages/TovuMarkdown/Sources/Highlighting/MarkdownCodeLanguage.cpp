/*
 * Keeps one static table of language names and titles and answers every lookup from it. The first
 * call to all() builds it, asking the highlighter once per row whether that name gets colours.
 * matching() scans the table, ranks the fits and returns copies. title() does an exact search on
 * the lower-cased name.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"

#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <utility>

namespace tovu::MarkdownCodeLanguage {

const std::vector<Entry>& all() {
    static const std::vector<Entry> entries = [] {
        const std::pair<std::string_view, std::string_view> table[] = {
            {"bash", "Bash"},
            {"c", "C"},
            {"cpp", "C++"},
            {"csharp", "C#"},
            {"css", "CSS"},
            {"diff", "Diff"},
            {"go", "Go"},
            {"html", "HTML"},
            {"java", "Java"},
            {"javascript", "JavaScript"},
            {"json", "JSON"},
            {"kotlin", "Kotlin"},
            {"makefile", "Makefile"},
            {"markdown", "Markdown"},
            {"objc", "Objective-C"},
            {"php", "PHP"},
            {"python", "Python"},
            {"ruby", "Ruby"},
            {"rust", "Rust"},
            {"shell", "Shell"},
            {"sql", "SQL"},
            {"swift", "Swift"},
            {"toml", "TOML"},
            {"typescript", "TypeScript"},
            {"xml", "XML"},
            {"yaml", "YAML"},
        };
        std::vector<Entry> made;
        // The colour flag is fixed here for the life of the process, so it has to rest on
        // something that does not change at run time.
        for (const auto& [name, title] : table)
            made.push_back(Entry{std::string(name), std::string(title), MarkdownCodeHighlighter::canHighlight(name)});
        return made;
    }();
    return entries;
}

std::vector<Entry> matching(std::string_view query) {
    const std::string q = platform::lowercased(query);
    if (q.empty()) return all();
    // The pointers stay valid because the list behind all() is never changed once built.
    std::vector<std::pair<int, const Entry*>> ranked;
    for (const Entry& entry : all()) {
        const std::string title = platform::lowercased(entry.title);
        // Each entry gets the first rank that fits: "java" ranks both java and javascript 0, "c++"
        // ranks cpp 1 through its title, and "script" ranks javascript and typescript 2.
        if (entry.name.starts_with(q)) {
            ranked.emplace_back(0, &entry);
        } else if (title.starts_with(q)) {
            ranked.emplace_back(1, &entry);
        } else if (title.find(q) != std::string::npos) {
            ranked.emplace_back(2, &entry);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        // The rank decides first, so a title match never comes before a name match.
        if (a.first != b.first) return a.first < b.first;
        return a.second->name < b.second->name;
    });
    std::vector<Entry> result;
    result.reserve(ranked.size());
    for (const auto& [rank, entry] : ranked) result.push_back(*entry);
    return result;
}

std::string title(std::string_view name) {
    const std::string lower = platform::lowercased(name);
    for (const Entry& entry : all())
        if (entry.name == lower) return entry.title;
    return std::string(name);
}

}  // namespace tovu::MarkdownCodeLanguage
